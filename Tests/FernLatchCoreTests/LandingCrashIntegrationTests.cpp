// A crash of the receiving program at each step of a landing (a copy of the engine killed there, with
// SIGKILL): the receive folder never holds a wrong or partial file under a final name, and the phone's next
// offer of the same transfer, to the program started again, lands the whole file (FileLanding.h lists what
// each crash costs).
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <set>
#include <sstream>
#include <string>

#include "FernLatchCore/FileLanding.h"
#include "FernLatchCore/InboundConnection.h"
#include "FernLatchCore/NoiseXX.h"
#include "Platform/Base64.h"
#include "Platform/SecureFile.h"
#include "Support/ChildProcess.h"
#include "Support/FileChecks.h"
#include "Support/ScriptedPeer.h"
#include "Support/TempHome.h"
#include "SupportCore/InboundServing.h"
#include "SupportCore/PhoneSender.h"

namespace fernlatch {
namespace {

using platform::X25519PrivateKey;
using testing::PhoneSender;

constexpr std::size_t chunk = 1 << 20;

struct Crash {
    std::string name;
    LandingStep after;
    std::set<std::string> left;       // the folder after the crash
    std::int64_t resumedAt;           // the offset the next offer is answered with
    std::set<std::string> afterward;  // the folder once that offer has landed
};

class LandingCrashTest : public ::testing::TestWithParam<Crash> {
protected:
    testing::TempHome home;
    std::filesystem::path folder = home.root() / "Downloads";
    X25519PrivateKey phoneKey = X25519PrivateKey::generate();

    void SetUp() override { std::filesystem::create_directories(folder); }

    // Every file of the folder whose name says it is whole holds the whole file.
    void expectOnlyWholeFilesUnderFinalNames(const Bytes& content) const {
        for (const std::string& name : testing::entriesOf(folder)) {
            if (name.ends_with(".partial") || name.ends_with(".partial.meta.json")) continue;
            EXPECT_EQ(platform::SecureFile::readAll(folder / name), content) << name;
        }
    }
};

TEST_P(LandingCrashTest, LeavesNoWrongFileAndTheNextOfferLandsTheWholeFile) {
    const Crash& crash = GetParam();
    Bytes content(3 * chunk);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
    PhoneSender::FileToSend file("photo.jpg", content);
    file.chunkBytes = chunk;
    {
        testing::ChildProcess copy({FERNLATCH_LANDING_KILL_COPY, folder.string(),
                                    std::to_string(static_cast<int>(crash.after)),
                                    platform::base64Encode(testing::rawPublicKey(phoneKey))});
        std::istringstream said(copy.firstLine());
        unsigned port = 0;
        std::string desktopKey;
        said >> port >> desktopKey;
        try {
            PhoneSender(phoneKey, platform::X25519PublicKey::fromRaw(*platform::base64Decode(desktopKey)),
                        static_cast<std::uint16_t>(port))
                .sendFile(file);
        } catch (const std::exception&) {
            // the copy died under the phone's writes
        }
    }
    EXPECT_EQ(testing::entriesOf(folder), crash.left);
    expectOnlyWholeFilesUnderFinalNames(content);

    const auto desktopKey = X25519PrivateKey::generate();
    ActiveTransfers transfers;
    auto [port, served] =
        testing::serveOneConnection({.staticKey = desktopKey,
                                     .expectedPeerPubkeys = {testing::rawPublicKey(phoneKey)},
                                     .downloadsDir = folder,
                                     .prologue = Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()),
                                     .transfers = transfers});
    const auto sent = PhoneSender(phoneKey, desktopKey.publicKey(), port).sendFile(file);
    ASSERT_TRUE(sent.resume.has_value());
    EXPECT_EQ(sent.resume->accepted_offset, crash.resumedAt);
    const ProcessOutcome outcome = testing::getWithin(std::move(served));
    ASSERT_TRUE(std::holds_alternative<FileOutcome>(outcome));
    EXPECT_EQ(platform::SecureFile::readAll(std::get<FileOutcome>(outcome).file.savedAt), content);
    EXPECT_EQ(testing::entriesOf(folder), crash.afterward);
    expectOnlyWholeFilesUnderFinalNames(content);
}

const std::string partial = "photo.jpg.partial";
const std::string sidecar = "photo.jpg.partial.meta.json";

INSTANTIATE_TEST_SUITE_P(
    EachStep, LandingCrashTest,
    ::testing::Values(
        // A partial file without its sidecar is not ours: it stays, and the file lands beside it.
        Crash{"PartialOpened", LandingStep::partialOpened, {partial}, 0, {partial, "photo 2.jpg"}},
        Crash{"SidecarWritten", LandingStep::sidecarWritten, {partial, sidecar}, 0, {"photo.jpg"}},
        Crash{"FirstChunkWritten", LandingStep::chunkWritten, {partial, sidecar}, chunk, {"photo.jpg"}},
        Crash{"Flushed", LandingStep::flushed, {partial, sidecar}, 3 * chunk, {"photo.jpg"}},
        // The phone cannot tell a crash from the end: what it sends again lands as a second copy.
        Crash{"Renamed", LandingStep::renamed, {"photo.jpg", sidecar}, 0, {"photo.jpg", "photo 2.jpg", sidecar}},
        Crash{"SidecarRemoved", LandingStep::sidecarRemoved, {"photo.jpg"}, 0, {"photo.jpg", "photo 2.jpg"}},
        Crash{"FolderFlushed", LandingStep::folderFlushed, {"photo.jpg"}, 0, {"photo.jpg", "photo 2.jpg"}}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace fernlatch
