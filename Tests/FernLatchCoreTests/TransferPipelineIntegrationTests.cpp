// A file's pipeline in both directions over real loopback: the desktop sending to a simulated phone (its
// last chunk short), and a simulated phone sending to the desktop's inbound exchange. Each row streams a
// file across both stages' shares of the cipher work; the far side opens every frame and then Done only while the
// nonces follow the frames one for one, and a frame altered on the way ends the exchange with nothing of it, or of what
// follows it, in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "FernLatchCore/InboundConnection.h"
#include "FernLatchCore/SendTransfer.h"
#include "FernLatchCore/TransferPipeline.h"
#include "Platform/CoreRuntime.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/ScriptedPeer.h"
#include "Support/TempHome.h"
#include "SupportCore/InboundServing.h"
#include "SupportCore/PhoneSender.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch {
namespace {

using platform::X25519PrivateKey;
using testing::PhoneSender;
namespace fs = std::filesystem;

// Frame i holds bytes of value i, so that a frame out of place shows in the file.
Bytes framesOf(std::size_t frameBytes, std::size_t frames, std::size_t lastFrameBytes) {
    Bytes content;
    for (std::size_t i = 0; i < frames; ++i)
        content.insert(content.end(), i + 1 < frames ? frameBytes : lastFrameBytes, static_cast<std::uint8_t>(i));
    return content;
}

class TransferPipelineTest : public ::testing::Test {
protected:
    testing::TempHome home;
    fs::path folder = home.root() / "Downloads";
    X25519PrivateKey desktopKey = X25519PrivateKey::generate();
    X25519PrivateKey phoneKey = X25519PrivateKey::generate();
    ActiveTransfers transfers;

    void SetUp() override { fs::create_directories(folder); }

    // The desktop sends `content` to a simulated phone, which must hold it whole and have opened Done.
    void send(const Bytes& content) {
        testing::SimulatedPhone phone;
        const fs::path file = home.root() / "sent.bin";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        const SentFile sent = testing::getWithin(platform::CoreRuntime::shared().spawn(
            sendOneFile(file, phone.peerRecord(), desktopKey, InFlightJournal(home.root() / "inflight.json"),
                        Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()))));
        ASSERT_TRUE(phone.waitForFinishedConnections(1));
        EXPECT_TRUE(phone.fileBytes(sent.transferId) == content);
        EXPECT_EQ(phone.doneTransfers(), std::vector<std::string>{sent.transferId});
        EXPECT_TRUE(phone.errors().empty()) << phone.errors().front();
    }

    // A phone sends the desktop `frames` frames of file bytes, the one at `forgedAt` altered on the way, then
    // Done. The file lands whole when nothing was altered; else the exchange ends at the altered frame and
    // the partial file holds exactly the frames before it.
    void receive(std::size_t frames, std::optional<std::size_t> forgedAt, PhoneSender::Forged where) {
        constexpr std::size_t frameBytes = 1000;
        const Bytes content = framesOf(frameBytes, frames, frameBytes);
        auto [port, served] =
            testing::serveOneConnection({.staticKey = desktopKey,
                                         .expectedPeerPubkeys = {testing::rawPublicKey(phoneKey)},
                                         .downloadsDir = folder,
                                         .prologue = Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()),
                                         .idleTimeout = std::chrono::duration<double>(20.0),
                                         .transfers = transfers});
        PhoneSender phone(phoneKey, desktopKey.publicKey(), port);
        phone.handshake();
        const auto size = static_cast<std::int64_t>(content.size());
        phone.send(transport::FileOffer{"frames.bin", size, "application/octet-stream", "T-frames"});
        ASSERT_TRUE(phone.receive().has_value());
        const std::size_t sent = forgedAt.value_or(frames);
        for (std::size_t i = 0; i < sent; ++i) phone.sendChunk(ByteView(content).subspan(i * frameBytes, frameBytes));
        if (!forgedAt) {
            phone.send(transport::Done{});
            const ReceivedFile file = std::get<FileOutcome>(testing::getWithin(std::move(served))).file;
            EXPECT_TRUE(platform::SecureFile::readAll(file.savedAt) == content);
            return;
        }
        phone.sendForgedChunk(Bytes(frameBytes, 0xee), where);
        testing::expectFailure<TransportFramerError>(
            std::move(served), TransportFramerErrorCase::decrypt,
            "frame decrypt failed: noise decrypt failed: authentication failure");
        if (sent == 0) {  // nothing to resume: no partial file is kept
            EXPECT_TRUE(testing::entriesOf(folder).empty());
            return;
        }
        const Bytes kept = platform::SecureFile::readAll(folder / "frames.bin.partial");
        EXPECT_TRUE(kept == framesOf(frameBytes, sent, frameBytes)) << kept.size() << " bytes kept";
    }
};

// Rows name frames by the stage that seals or opens them: the delivering stage takes the last frame of
// every run of its share, the placing stage the others.
TEST_F(TransferPipelineTest, EveryFrameCrossesUnderItsOwnPlaceWhicheverStageSealsOrOpensIt) {
    constexpr std::size_t sealsOneIn = deliveringShareOneIn(PipelineDirection::sending);
    constexpr std::size_t opensOneIn = deliveringShareOneIn(PipelineDirection::receiving);
    using Forged = PhoneSender::Forged;
    struct Case {
        const char* name;
        PipelineDirection desktop;
        std::size_t frames;
        std::optional<std::size_t> forgedAt = std::nullopt;  // receiving only
        Forged where = Forged::tag;
    };
    const Case cases[] = {
        {"one frame, sealed by the reader", PipelineDirection::sending, 1},
        {"the connection seals the last", PipelineDirection::sending, sealsOneIn},
        {"both stages twice", PipelineDirection::sending, 2 * sealsOneIn + 1},
        {"both stages twice, then Done", PipelineDirection::receiving, 2 * opensOneIn + 1},
        {"the first frame forged", PipelineDirection::receiving, 2 * opensOneIn, 0},
        {"a frame the connection opens forged", PipelineDirection::receiving, 2 * opensOneIn, 1},
        {"the writer's first frame forged", PipelineDirection::receiving, 2 * opensOneIn, opensOneIn - 1},
        {"a frame after the writer's forged", PipelineDirection::receiving, 2 * opensOneIn, opensOneIn},
        {"the writer's second frame forged", PipelineDirection::receiving, 2 * opensOneIn, 2 * opensOneIn - 1},
        {"a first byte that hides file bytes", PipelineDirection::receiving, 2 * opensOneIn, 1, Forged::firstByte},
        {"a first byte that hides the writer's frame", PipelineDirection::receiving, 2 * opensOneIn, opensOneIn - 1,
         Forged::firstByte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (c.desktop == PipelineDirection::sending) {
            send(framesOf(kSendChunkBytes, c.frames, kSendChunkBytes / 2));
        } else {
            receive(c.frames, c.forgedAt, c.where);
        }
    }
}

}  // namespace
}  // namespace fernlatch
