// The file sender against a simulated phone over loopback: whole files, resumes through the journal,
// every answer to an offer, the key check, files that change while they stream, a link in a file's place,
// phones that stop answering or reading, cancellation wherever the send waits, the progress calls and the
// connect failures that do not lead to a wake.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <span>

#include "FernLatchCore/SendTransfer.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Support/ScriptedPeer.h"
#include "Support/StallingDisk.h"
#include "Support/TempHome.h"
#include "SupportCore/LoopbackHttpServer.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch {
namespace {

using namespace std::chrono_literals;
using testing::SimulatedPhone;
namespace fs = std::filesystem;

constexpr std::int64_t kChunk = static_cast<std::int64_t>(kSendChunkBytes);

Bytes patterned(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

// Records the progress calls as text, and lets a test act on the first onProgress.
class ProgressLog : public SendProgress {
public:
    std::vector<std::string> events;
    std::function<void()> atFirstProgress;

    void onFile(const std::string& name, std::int64_t size, const std::string& mime) override {
        events.push_back("file " + name + " " + std::to_string(size) + " " + mime);
    }
    void onConnected() override { events.push_back("connected"); }
    void onWaking() override { events.push_back("waking"); }
    void onHandshakeComplete() override { events.push_back("handshake"); }
    void onProgress(std::int64_t bytesSent, std::int64_t totalBytes) override {
        events.push_back("progress " + std::to_string(bytesSent) + "/" + std::to_string(totalBytes));
        if (atFirstProgress) std::exchange(atFirstProgress, nullptr)();
    }
    void onComplete(const SentFile& result) override {
        events.push_back("complete " + std::to_string(result.bytesSent));
    }
};

class SendOneFileTest : public ::testing::Test {
protected:
    testing::TempHome home;
    SimulatedPhone phone;
    platform::X25519PrivateKey desktopKey = platform::X25519PrivateKey::generate();
    InFlightJournal journal{home.root() / "inflight.json"};

    fs::path writeFile(const std::string& name, const Bytes& content) {
        const fs::path path = home.root() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        return path;
    }

    std::future<SentFile> send(const fs::path& file, PeerRecord peer, std::shared_ptr<SendCancel> cancel = {},
                               std::shared_ptr<SendProgress> progress = {}, SendTimings timings = {}) {
        return platform::CoreRuntime::shared().spawn(sendOneFile(
            file, std::move(peer), desktopKey, journal, Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()),
            timings, std::move(cancel), std::move(progress)));
    }

    std::future<SentFile> send(const fs::path& file) { return send(file, phone.peerRecord()); }

    // A file of `size` zero bytes that takes no room on disk.
    fs::path sparseFile(const std::string& name, std::int64_t size) {
        const fs::path path = home.root() / name;
        std::ofstream(path, std::ios::binary).close();
        fs::resize_file(path, static_cast<std::uintmax_t>(size));
        return path;
    }

    bool journalHolds(const std::string& transferId) const {
        for (const auto& [key, id] : journal.snapshotEntries()) {
            if (id == transferId) return true;
        }
        return false;
    }
};

TEST_F(SendOneFileTest, DeliversTheFileByteForByte) {
    const Bytes content = patterned(3 * kSendChunkBytes + 17, 1);
    const fs::path file = writeFile("holiday.JPG", content);

    const SentFile sent = testing::getWithin(send(file));
    ASSERT_TRUE(phone.waitForFinishedConnections(1));

    const auto offers = phone.offers();
    ASSERT_EQ(offers.size(), 1u);
    const std::string id = offers[0].transfer_id;
    EXPECT_EQ(offers[0],
              (transport::FileOffer{"holiday.JPG", static_cast<std::int64_t>(content.size()), "image/jpeg", id}));
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(phone.fileBytes(id) == content);
    EXPECT_EQ(phone.doneTransfers(), std::vector<std::string>{id});
    EXPECT_EQ(phone.desktopKeys(), std::vector<platform::X25519PublicKey>{desktopKey.publicKey()});
    EXPECT_TRUE(phone.errors().empty());

    EXPECT_EQ(sent.savedPath, file.string());
    EXPECT_EQ(sent.bytesSent, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(sent.advertisedSize, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(sent.resumedFromOffset, 0);
    EXPECT_GE(sent.durationSeconds, 0.0);
    EXPECT_EQ(sent.transferId, id);
    EXPECT_TRUE(journal.snapshotEntries().empty());
}

TEST_F(SendOneFileTest, ResendAfterInterruptionReusesTheTransferAndResumesAtThePhonesOffset) {
    // Large enough that the sender is still writing when the phone resets the connection.
    const Bytes content = patterned(24 * kSendChunkBytes + 5, 2);
    const fs::path file = writeFile("movie.mp4", content);
    constexpr std::int64_t kept = 5 * kChunk + 123;
    phone.script({SimulatedPhone::Behaviour::droppingAfter(kept)});

    // The wire's error, unchanged in its text, as a SendError like every failure of the sender.
    const auto error = testing::thrownBy<SendError>([&] { testing::getWithin(send(file)); });
    EXPECT_EQ(error.errorCase(), SendErrorCase::channel);
    EXPECT_TRUE(std::string(error.what()).starts_with("wire I/O error: ")) << error.what();
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    const std::string id = phone.offers().at(0).transfer_id;
    EXPECT_TRUE(journalHolds(id));
    EXPECT_EQ(phone.fileBytes(id).size(), static_cast<std::size_t>(kept));

    const SentFile sent = testing::getWithin(send(file));
    ASSERT_TRUE(phone.waitForFinishedConnections(2));
    const auto offers = phone.offers();
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[1].transfer_id, id);
    EXPECT_EQ(sent.resumedFromOffset, kept);
    EXPECT_EQ(sent.bytesSent, static_cast<std::int64_t>(content.size()));
    EXPECT_TRUE(phone.fileBytes(id) == content);
    EXPECT_EQ(phone.fileByteCount(), static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(phone.doneTransfers(), std::vector<std::string>{id});
    EXPECT_FALSE(journalHolds(id));
}

// A file counts as sent only once the phone ended the connection in order after Done. A phone that closes
// before it read Done, resets after it, or says nothing within the bound did not take the file: the send
// fails, the journal keeps the entry, and the next send resumes the file where the phone's copy ends.
TEST_F(SendOneFileTest, AFileThePhoneDidNotTakeIsNotSentAndTheNextSendResumesIt) {
    using Ending = SimulatedPhone::Ending;
    struct Case {
        const char* name;
        Ending ending;
        std::size_t size;
    };
    const Case cases[] = {
        {"closes-before-reading-done", Ending::closeUnread, 2 * kSendChunkBytes + 9},
        {"closes-before-reading-done-small", Ending::closeUnread, 300},
        {"resets-after-done", Ending::resetAfterDone, kSendChunkBytes + 1},
        {"silent-after-done", Ending::holdAfterDone, 4'096},
    };
    SendTimings timings;
    timings.phoneEndTimeout = std::chrono::milliseconds(300);
    std::size_t connections = 0;
    std::uint32_t seed = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes content = patterned(c.size, ++seed);
        const fs::path file = writeFile(std::string(c.name) + ".bin", content);
        phone.script({SimulatedPhone::Behaviour::endingWith(c.ending)});
        const std::size_t landed = phone.doneTransfers().size();

        EXPECT_THROW(testing::getWithin(send(file, phone.peerRecord(), {}, {}, timings)), SendError);
        if (c.ending == Ending::holdAfterDone) phone.release();
        ASSERT_TRUE(phone.waitForFinishedConnections(++connections));
        const std::string id = phone.offers().back().transfer_id;
        EXPECT_TRUE(journalHolds(id));
        EXPECT_EQ(phone.doneTransfers().size(), landed);

        const SentFile sent = testing::getWithin(send(file));
        ASSERT_TRUE(phone.waitForFinishedConnections(++connections));
        EXPECT_EQ(phone.offers().back().transfer_id, id);
        EXPECT_EQ(sent.resumedFromOffset, static_cast<std::int64_t>(c.size)) << "the phone kept every byte";
        EXPECT_TRUE(phone.fileBytes(id) == content);
        EXPECT_EQ(phone.doneTransfers().size(), landed + 1);
        EXPECT_EQ(phone.doneTransfers().back(), id);
        EXPECT_FALSE(journalHolds(id));
    }
}

TEST_F(SendOneFileTest, ANameThatIsNotUtf8IsOfferedLossilyAndKeepsItsJournalEntry) {
    // Large enough that the sender is still writing when the phone resets the connection.
    const Bytes content = patterned(24 * kSendChunkBytes + 5, 5);
    const fs::path file = writeFile("caf\xe9 menu.pdf", content);  // Latin-1, as an old archive may hold
    phone.script({SimulatedPhone::Behaviour::droppingAfter(kChunk)});

    EXPECT_THROW(testing::getWithin(send(file)), SendError);
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    const auto first = phone.offers().at(0);
    EXPECT_EQ(first.name, "caf\uFFFD menu.pdf");
    EXPECT_TRUE(journalHolds(first.transfer_id));

    const SentFile sent = testing::getWithin(send(file));
    ASSERT_TRUE(phone.waitForFinishedConnections(2));
    EXPECT_EQ(sent.transferId, first.transfer_id);
    EXPECT_EQ(sent.resumedFromOffset, kChunk);
    EXPECT_TRUE(phone.fileBytes(first.transfer_id) == content);
    EXPECT_TRUE(journal.snapshotEntries().empty());
}

TEST_F(SendOneFileTest, CallsThatCannotBeSentFailWithASendErrorBeforeAnyConnection) {
    const fs::path file = writeFile("a.txt", toBytes("a"));
    struct Case {
        const char* name;
        double retryInterval;
        std::string text;
    };
    const Case cases[] = {
        {"not a number", std::nan(""), "network: invalid retry interval nan"},
        {"negative", -0.5, "network: invalid retry interval -0.5"},
        {"infinite", INFINITY, "network: invalid retry interval inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendTimings timings;
        timings.postWakeRetryInterval = std::chrono::duration<double>(c.retryInterval);
        testing::expectFailure<SendError>(send(file, phone.peerRecord(), {}, {}, timings), SendErrorCase::network,
                                          c.text);
    }
    fs::create_directory(home.root() / "folder");
    testing::expectFailure<SendError>(send(home.root() / "folder"), SendErrorCase::fileRead,
                                      "file read: Is a directory");
    EXPECT_EQ(phone.acceptedConnections(), 0u);
}

TEST_F(SendOneFileTest, EachAnswerToTheOffer) {
    using Answer = SimulatedPhone::OfferAnswer;
    using Behaviour = SimulatedPhone::Behaviour;
    using C = SendErrorCase;
    struct Case {
        const char* name;
        std::size_t size;
        SimulatedPhone::Behaviour behaviour;
        std::optional<C> error;  // empty: the send succeeds with nothing left to stream
        std::function<std::string(const std::string& id)> text;
    };
    const Case cases[] = {
        {"empty", 0, Behaviour{}, {}, {}},
        {"offset-at-size", 10, Behaviour::resumingAt(10), {}, {}},
        {"offset-past-size", 10, Behaviour::resumingAt(11), C::malformedResume,
         [](auto&) { return "malformed Resume: accepted_offset out of range: 11/10"; }},
        {"offset-negative", 10, Behaviour::resumingAt(-1), C::malformedResume,
         [](auto&) { return "malformed Resume: accepted_offset out of range: -1/10"; }},
        {"other-transfer", 10, Behaviour::answering(Answer::resumeOtherTransfer), C::malformedResume,
         [](const std::string& id) {
             return "malformed Resume: transfer_id mismatch (got " + std::string(SimulatedPhone::otherTransferId) +
                    ", want " + id + ")";
         }},
        {"done", 10, Behaviour::answering(Answer::done), C::unexpectedFrame,
         [](auto&) { return "unexpected frame: expected Resume, got JSON message Done"; }},
        {"file-bytes", 10, Behaviour::answering(Answer::fileBytes), C::unexpectedFrame,
         [](auto&) { return "unexpected frame: expected Resume, got binary frame of 12 bytes"; }},
        {"decline", 10, Behaviour::answering(Answer::decline), C::declined,
         [](auto&) { return "the phone declined the file."; }},
        {"unpair", 10, Behaviour::answering(Answer::unpair), C::peerRemoved,
         [](auto&) { return "the phone removed this Mac. Pair again to send to it."; }},
    };
    std::size_t connections = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = writeFile(std::string(c.name) + ".bin", patterned(c.size, 3));
        phone.script({c.behaviour});
        auto progress = std::make_shared<ProgressLog>();
        auto sending = send(file, phone.peerRecord(), {}, progress);
        std::optional<SentFile> sent;
        std::optional<SendError> error;
        try {
            sent = testing::getWithin(std::move(sending));
        } catch (const SendError& e) {
            error = e;
        }
        ASSERT_TRUE(phone.waitForFinishedConnections(++connections));
        const std::string id = phone.offers().back().transfer_id;
        EXPECT_EQ(phone.fileByteCount(), 0) << "no case streams a byte";
        if (c.error) {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->errorCase(), *c.error);
            EXPECT_EQ(std::string(error->what()), c.text(id));
            EXPECT_TRUE(journalHolds(id));
            EXPECT_EQ(progress->events.back(), "handshake");
        } else {
            ASSERT_TRUE(sent.has_value()) << (error ? error->what() : "");
            const auto size = static_cast<std::int64_t>(c.size);
            EXPECT_EQ(sent->bytesSent, size);
            EXPECT_EQ(sent->resumedFromOffset, size);
            EXPECT_EQ(phone.doneTransfers().back(), id);
            EXPECT_FALSE(journalHolds(id));
            const std::string edge = std::to_string(size) + "/" + std::to_string(size);
            EXPECT_EQ(progress->events.at(progress->events.size() - 2), "progress " + edge);
        }
    }
}

TEST_F(SendOneFileTest, APhoneWithAnotherKeyGetsNoOffer) {
    const fs::path file = writeFile("secret.txt", toBytes("for the paired phone only"));
    PeerRecord impostor = phone.peerRecord();
    impostor.peer_pubkey = platform::base64Encode(platform::X25519PrivateKey::generate().publicKey().raw());

    testing::expectFailure<SendError>(send(file, impostor), SendErrorCase::unauthorizedPeer,
                                      "remote pubkey \u2260 paired peer");
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    EXPECT_TRUE(phone.offers().empty());
    EXPECT_EQ(phone.desktopKeys().size(), 1u) << "the handshake itself completed";
}

TEST_F(SendOneFileTest, RecordsThatCannotBeUsedFailBeforeAnyConnection) {
    const fs::path file = writeFile("a.txt", toBytes("a"));
    struct Case {
        std::function<void(PeerRecord&)> change;
        SendErrorCase errorCase;
        std::string text;
    };
    const Case cases[] = {
        {[](PeerRecord& r) { r.peer_pubkey = "not base64!"; }, SendErrorCase::unauthorizedPeer,
         "remote pubkey \u2260 paired peer"},
        {[](PeerRecord& r) { r.peer_port = 0; }, SendErrorCase::network, "network: invalid port 0"},
        {[](PeerRecord& r) { r.peer_port = 65536; }, SendErrorCase::network, "network: invalid port 65536"},
        {[](PeerRecord& r) { r.peer_port = -1; }, SendErrorCase::network, "network: invalid port -1"},
    };
    for (const auto& c : cases) {
        PeerRecord record = phone.peerRecord("token-that-must-not-be-used");
        c.change(record);
        testing::expectFailure<SendError>(send(file, record), c.errorCase, c.text);
    }
    testing::expectFailure<SendError>(send(home.root() / "nowhere.txt", phone.peerRecord()), SendErrorCase::fileMissing,
                                      "file missing: " + (home.root() / "nowhere.txt").string());
    EXPECT_EQ(phone.acceptedConnections(), 0u);
}

// A file is sent as it was offered: one that grows (a log, a download still running), shrinks or is
// rewritten while it streams never puts more than its offered bytes on the wire, ends without Done and
// fails as changed, so the phone does not take it and it is not counted sent.
TEST_F(SendOneFileTest, AFileThatChangesWhileStreamingIsNotTakenForSent) {
    const Bytes content = patterned(3 * kSendChunkBytes, 4);
    const Bytes more = patterned(kSendChunkBytes / 2, 5);
    const auto size = static_cast<std::int64_t>(content.size());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"grows",
         [&](const fs::path& path) {
             std::ofstream(path, std::ios::binary | std::ios::app)
                 .write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
         }},
        {"shrinks", [](const fs::path& path) { fs::resize_file(path, kSendChunkBytes + 1); }},
        {"is-rewritten", [](const fs::path& path) { fs::last_write_time(path, fs::last_write_time(path) + 1s); }},
    };
    std::size_t connections = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = writeFile(std::string(c.name) + ".bin", content);
        auto progress = std::make_shared<ProgressLog>();
        progress->atFirstProgress = [&] { c.change(file); };

        testing::expectFailure<SendError>(send(file, phone.peerRecord(), {}, progress), SendErrorCase::fileChanged,
                                          "file changed: " + file.string());
        ASSERT_TRUE(phone.waitForFinishedConnections(++connections));
        const std::string id = phone.offers().back().transfer_id;
        EXPECT_EQ(phone.offers().back().size, size);
        EXPECT_LE(phone.fileBytes(id).size(), content.size());
        EXPECT_TRUE(std::ranges::equal(phone.fileBytes(id), std::span(content).first(phone.fileBytes(id).size())));
        EXPECT_TRUE(phone.doneTransfers().empty());
        EXPECT_TRUE(journalHolds(id));
    }
}

// A file whose disk stops answering (a network mount whose server went): whether its open, a chunk's read or
// the last look before Done waits, the send fails at the read limit and a cancel ends it at once, while the
// disk still holds the step; the phone never gets Done. The step left behind owns the file's descriptor
// and lets go of it once the disk answers.
TEST_F(SendOneFileTest, AFileWhoseDiskStopsAnsweringFailsAtTheLimitOrOnACancelAtOnce) {
    const Bytes content = patterned(4 * kSendChunkBytes + 17, 9);
    struct Case {
        const char* name;
        std::int64_t stallAfter;  // bytes read before the disk stops answering
    };
    // The journal's look at the file reads its start first.
    constexpr auto fingerprinted = static_cast<std::int64_t>(FileFingerprint::bytes);
    const Case cases[] = {
        {"its-open", fingerprinted},
        {"a-chunks-read", fingerprinted + 2 * kChunk},
        {"the-last-look", fingerprinted + static_cast<std::int64_t>(content.size())},
    };
    for (const auto& c : cases) {
        for (const bool cancelling : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cancelling ? " cancelled" : " at the limit"));
            testing::StallingDisk disk(home.root() / "mount", {{"IMG_0041.jpg", content}});
            if (!disk.mounted()) GTEST_SKIP() << testing::StallingDisk::unavailable;
            const fs::path file = disk.path() / "IMG_0041.jpg";
            disk.stallAfter(c.stallAfter);
            SendTimings timings;
            timings.readTimeout = cancelling ? std::chrono::duration<double>(1h) : 300ms;
            auto cancel = std::make_shared<SendCancel>();

            auto sending = send(file, phone.peerRecord(), cancel, {}, timings);
            if (cancelling) {
                ASSERT_TRUE(testing::pollUntil([&] { return disk.waiting() > 0; }));
                cancel->cancel();
                testing::expectFailure<SendError>(std::move(sending), SendErrorCase::cancelled, "cancelled by user");
            } else {
                testing::expectFailure<SendError>(std::move(sending), SendErrorCase::fileStalled,
                                                  "file stalled: " + file.string());
            }
            EXPECT_GT(disk.waiting(), 0u) << "the send waited for the disk";
            EXPECT_TRUE(phone.doneTransfers().empty());
            disk.answer();
            EXPECT_TRUE(testing::pollUntil([&] { return disk.openFiles() == 0; }))
                << "the step left behind kept the file open";
            journal.wipe();
        }
    }
}

TEST_F(SendOneFileTest, ACancelAtThePhonesAnswerKeepsTheJournalEntryAndTheNextSendGoes) {
    const Bytes content = patterned(2 * kSendChunkBytes, 6);
    const fs::path file = writeFile("later.bin", content);
    auto progress = std::make_shared<ProgressLog>();
    auto cancel = std::make_shared<SendCancel>();
    progress->atFirstProgress = [cancel] { cancel->cancel(); };

    testing::expectFailure<SendError>(send(file, phone.peerRecord(), cancel, progress), SendErrorCase::cancelled,
                                      "cancelled by user");
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    const std::string id = phone.offers().at(0).transfer_id;
    EXPECT_EQ(progress->events.back(), "progress 0/" + std::to_string(content.size()));
    EXPECT_EQ(phone.fileByteCount(), 0);
    EXPECT_TRUE(phone.doneTransfers().empty());
    EXPECT_TRUE(journalHolds(id));

    testing::getWithin(send(file));
    ASSERT_TRUE(phone.waitForFinishedConnections(2));
    EXPECT_EQ(phone.offers().at(1).transfer_id, id);
    EXPECT_TRUE(phone.fileBytes(id) == content);

    auto early = std::make_shared<SendCancel>();
    early->cancel();
    testing::expectFailure<SendError>(send(file, phone.peerRecord(), early), SendErrorCase::cancelled,
                                      "cancelled by user");
    EXPECT_EQ(phone.acceptedConnections(), 2u) << "a send cancelled before it began connects to nothing";
}

// Cancels once the phone holds `bytes` of the file: after the chunk that reached it.
class CancellingProgress : public SendProgress {
public:
    explicit CancellingProgress(std::int64_t bytes) : bytes_(bytes) {}
    void onProgress(std::int64_t bytesSent, std::int64_t) override {
        if (bytesSent >= bytes_) cancel->cancel();
    }
    const std::shared_ptr<SendCancel> cancel = std::make_shared<SendCancel>();

private:
    const std::int64_t bytes_;
};

TEST_F(SendOneFileTest, CancelAfterAChunkStopsStreaming) {
    const fs::path file = writeFile("big.bin", patterned(4 * kSendChunkBytes, 7));
    auto progress = std::make_shared<CancellingProgress>(2 * kChunk);
    testing::expectFailure<SendError>(send(file, phone.peerRecord(), progress->cancel, progress),
                                      SendErrorCase::cancelled, "cancelled by user");
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    EXPECT_EQ(phone.fileByteCount(), 2 * kChunk);
    EXPECT_TRUE(phone.doneTransfers().empty());
}

// A phone that stops answering or reading holds the send only as long as the wait's limit: one that
// takes the connection and never speaks (a frozen app, Wi-Fi gone without a reset), one that never
// answers the offer, one that stops reading mid-file while its TCP answers (past the stall limit, a pause,
// until the pause limit), one that ends its side before it read Done, one that never ends its side after
// Done. The file fails (the phone did not take it), the journal keeps its entry, and the next send resumes
// it where the phone's copy ends.
TEST_F(SendOneFileTest, EachWaitOnAPhoneThatStopsAnsweringEndsAtItsLimit) {
    using Behaviour = SimulatedPhone::Behaviour;
    using Limit = std::chrono::duration<double> SendTimings::*;
    struct Case {
        const char* name;
        Behaviour behaviour;
        std::vector<Limit> limits;  // the limits made short; the others stay as the program has them
        std::int64_t size;
        SendErrorCase error;
        std::string text;
    };
    const Case cases[] = {
        {"mute",
         Behaviour::muted(),
         {&SendTimings::handshakeTimeout},
         1000,
         SendErrorCase::unanswered,
         "no answer from the phone to the handshake"},
        {"silent-after-offer",
         Behaviour::answering(SimulatedPhone::OfferAnswer::silent),
         {&SendTimings::answerTimeout},
         1000,
         SendErrorCase::unanswered,
         "no answer from the phone to the offer"},
        // More than the socket buffers of both sides hold, so that the writes stop.
        {"stops-reading",
         Behaviour::holdingAfter(kChunk),
         {&SendTimings::stallTimeout, &SendTimings::pauseTimeout},
         64 * kChunk,
         SendErrorCase::channel,
         "wire connection stopped taking bytes"},
        {"ends-before-done",
         Behaviour::endingWith(SimulatedPhone::Ending::halfCloseBeforeDone),
         {&SendTimings::phoneEndTimeout},
         300,
         SendErrorCase::channel,
         "the phone ended the connection before it took everything"},
        {"silent-after-done",
         Behaviour::endingWith(SimulatedPhone::Ending::holdAfterDone),
         {&SendTimings::phoneEndTimeout},
         300,
         SendErrorCase::channel,
         "wire connection took too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPhone stopping;
        stopping.script({c.behaviour});
        const fs::path file = sparseFile(std::string(c.name) + ".bin", c.size);
        SendTimings timings;
        for (const Limit limit : c.limits) timings.*limit = 300ms;

        testing::expectFailure<SendError>(send(file, stopping.peerRecord(), {}, {}, timings), c.error, c.text);
        stopping.release();
        ASSERT_TRUE(stopping.waitUntilIdle());
        EXPECT_TRUE(stopping.doneTransfers().empty());
        EXPECT_EQ(journal.snapshotEntries().size(), 1u) << "the journal keeps the file";
        const std::int64_t held = stopping.fileByteCount();
        if (c.size > kChunk) {
            EXPECT_GE(held, kChunk);
        }

        const SentFile sent = testing::getWithin(send(file, stopping.peerRecord()));
        ASSERT_TRUE(stopping.waitUntilIdle());
        const auto offers = stopping.offers();
        EXPECT_EQ(offers.back().transfer_id, sent.transferId);
        if (offers.size() == 2) {
            EXPECT_EQ(offers.front().transfer_id, sent.transferId) << "the same transfer again";
        }
        EXPECT_EQ(sent.resumedFromOffset, held);
        EXPECT_EQ(stopping.fileBytes(sent.transferId), Bytes(static_cast<std::size_t>(c.size), 0));
        EXPECT_EQ(stopping.doneTransfers(), std::vector<std::string>{sent.transferId});
        EXPECT_TRUE(journal.snapshotEntries().empty());
    }
}

// A cancel ends the send at once wherever it waits on the phone, though every limit is far off: in the
// handshake, for the answer to the offer, in a write the phone does not read, while the phone reads slowly,
// and for the phone's end while it lands the file or says nothing.
TEST_F(SendOneFileTest, ACancelEndsTheSendAtOnceWhateverThePhoneDoes) {
    // What the user is promised of Cancel.
    constexpr auto atOnce = 1s;
    using Behaviour = SimulatedPhone::Behaviour;
    struct Case {
        const char* name;
        Behaviour behaviour;
        std::int64_t size;
        std::function<bool(const SimulatedPhone&)> waiting;  // the send waits on the phone
    };
    const Case cases[] = {
        {"in-the-handshake", Behaviour::muted(), 1000,
         [](const SimulatedPhone& p) { return p.acceptedConnections() == 1; }},
        {"for-the-answer", Behaviour::answering(SimulatedPhone::OfferAnswer::silent), 1000,
         [](const SimulatedPhone& p) { return p.offers().size() == 1; }},
        {"in-a-write", Behaviour::holdingAfter(kChunk), 64 * kChunk,
         [](const SimulatedPhone& p) { return p.fileByteCount() >= kChunk; }},
        {"reading-slowly", Behaviour::readingAt(kChunk / 8), 64 * kChunk,
         [](const SimulatedPhone& p) { return p.fileByteCount() >= kChunk; }},
        {"while-it-lands", Behaviour::landingFor(1h), 1000,
         [](const SimulatedPhone& p) { return p.fileByteCount() == 1000; }},
        {"for-the-end", Behaviour::endingWith(SimulatedPhone::Ending::holdAfterDone), 1000,
         [](const SimulatedPhone& p) { return p.fileByteCount() == 1000; }},
    };
    SendTimings timings;
    timings.handshakeTimeout = 1h;
    timings.answerTimeout = 1h;
    timings.stallTimeout = 1h;
    timings.pauseTimeout = 1h;
    timings.phoneEndTimeout = 1h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPhone stopping;
        stopping.script({c.behaviour});
        const fs::path file = sparseFile(std::string(c.name) + ".bin", c.size);
        auto cancel = std::make_shared<SendCancel>();

        auto sending = send(file, stopping.peerRecord(), cancel, {}, timings);
        ASSERT_TRUE(stopping.waitUntil([&] { return c.waiting(stopping); }));
        const auto cancelledAt = std::chrono::steady_clock::now();
        cancel->cancel();
        testing::expectFailure<SendError>(std::move(sending), SendErrorCase::cancelled, "cancelled by user");
        EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, atOnce);
        EXPECT_TRUE(stopping.doneTransfers().empty());
        EXPECT_EQ(journal.snapshotEntries().size(), 1u);
        stopping.release();
        journal.wipe();
    }
}

// A quit's cancel gives a file whose Done is out its grace: the phone that lands the file within it has taken
// it, one that does not is cut off once the grace has passed, and a file still streaming ends at once.
TEST_F(SendOneFileTest, AQuitsCancelLetsAFileWhoseDoneIsOutEnd) {
    using Behaviour = SimulatedPhone::Behaviour;
    constexpr auto grace = 2s;
    struct Case {
        const char* name;
        Behaviour behaviour;
        std::int64_t size;
        std::function<bool(const SimulatedPhone&)> quitWhen;
        bool taken;
    };
    const Case cases[] = {
        {"lands-within-the-grace", Behaviour::landingFor(std::chrono::milliseconds(grace) / 4), 1000,
         [](const SimulatedPhone& p) { return p.doneArrived().size() == 1; }, true},
        {"lands-for-longer", Behaviour::landingFor(1h), 1000,
         [](const SimulatedPhone& p) { return p.doneArrived().size() == 1; }, false},
        {"still-streaming", Behaviour::holdingAfter(kChunk), 64 * kChunk,
         [](const SimulatedPhone& p) { return p.fileByteCount() >= kChunk; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedPhone quitting;
        quitting.script({c.behaviour});
        const fs::path file = sparseFile(std::string(c.name) + ".bin", c.size);
        auto cancel = std::make_shared<SendCancel>();

        auto sending = send(file, quitting.peerRecord(), cancel);
        ASSERT_TRUE(quitting.waitUntil([&] { return c.quitWhen(quitting); }));
        cancel->cancel(grace);
        if (c.taken) {
            EXPECT_EQ(testing::getWithin(std::move(sending)).bytesSent, c.size);
            EXPECT_TRUE(journal.snapshotEntries().empty());
        } else {
            testing::expectFailure<SendError>(std::move(sending), SendErrorCase::cancelled, "cancelled by user");
            EXPECT_EQ(journal.snapshotEntries().size(), 1u);
        }
        quitting.release();
        journal.wipe();
    }
}

// A symbolic link in a file's place is never followed: the file it names (a key, say) is not read, and
// nothing is sent.
TEST_F(SendOneFileTest, ALinkInTheFilesPlaceIsNotRead) {
    const fs::path secret = writeFile("id_ed25519", toBytes("-----BEGIN OPENSSH PRIVATE KEY-----"));
    const fs::path link = home.root() / "photo.jpg";
    fs::create_symlink(secret, link);
    testing::expectFailure<SendError>(send(link), SendErrorCase::fileRead, "file read: not a regular file");
    EXPECT_EQ(phone.acceptedConnections(), 0u);
    EXPECT_TRUE(journal.snapshotEntries().empty());
}

TEST_F(SendOneFileTest, ProgressCallsComeInOrder) {
    const auto size = static_cast<std::int64_t>(2 * kSendChunkBytes + kSendChunkBytes / 2);
    const fs::path file = writeFile("report.pdf", patterned(static_cast<std::size_t>(size), 8));
    auto progress = std::make_shared<ProgressLog>();

    testing::getWithin(send(file, phone.peerRecord(), {}, progress));
    const std::string total = "/" + std::to_string(size);
    EXPECT_EQ(progress->events, (std::vector<std::string>{
                                    "file report.pdf " + std::to_string(size) + " application/pdf",
                                    "connected",
                                    "handshake",
                                    "progress 0" + total,
                                    "progress " + std::to_string(kChunk) + total,
                                    "progress " + std::to_string(2 * kChunk) + total,
                                    "progress " + std::to_string(size) + total,
                                    "complete " + std::to_string(size),
                                }));
}

// A loopback listener that never accepts, its accept queue filled, so that a further connect is never
// answered.
TEST_F(SendOneFileTest, ConnectFailuresWithoutAPushTokenAreReportedWithoutAWake) {
    const fs::path file = writeFile("note.txt", toBytes("hello"));

    testing::UnansweredPort silent;
    PeerRecord asleep = phone.peerRecord();
    asleep.peer_port = silent.port();
    auto progress = std::make_shared<ProgressLog>();
    const auto start = std::chrono::steady_clock::now();
    testing::expectFailure<SendError>(send(file, asleep, {}, progress), SendErrorCase::network,
                                      "network: connect timed out");
    const auto waited = std::chrono::steady_clock::now() - start;
    // The one warm attempt, and no wait for a phone that could be woken.
    constexpr auto farShortOfAWake = 3s;
    EXPECT_GE(waited, SendTimings{}.warmConnectTimeout - 50ms);
    EXPECT_LT(waited, farShortOfAWake);
    EXPECT_EQ(progress->events, std::vector<std::string>{"file note.txt 5 text/plain"});

    SimulatedPhone closed(SimulatedPhone::Start::later);
    testing::expectFailure<SendError>(send(file, closed.peerRecord()), SendErrorCase::network,
                                      "network: Connection refused");
    EXPECT_EQ(closed.acceptedConnections(), 0u);
    EXPECT_EQ(journal.snapshotEntries().size(), 1u) << "the entry was made before connecting and is kept";
}

}  // namespace
}  // namespace fernlatch
