// The batch sender against a simulated phone over loopback: many files, several at once, each landing
// whole, the journal entered and cleared together, a file listed twice never on two connections at once;
// files that come one by one, a batch waiting for its files that lets another batch to the phone go, and a
// phone that serves one connection at a time, a file's last round trip overlapping the next file's start within
// the phone's limit, and a sleeping phone woken once for the whole batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "FernLatchCore/SendBatch.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Folder.h"
#include "Platform/SecureFile.h"
#include "Support/ScriptedPeer.h"
#include "Support/StallingDisk.h"
#include "Support/TempHome.h"
#include "Support/Waiting.h"
#include "SupportCore/LoopbackHttpServer.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch {
namespace {

namespace fs = std::filesystem;
using testing::SimulatedPhone;

class Ends : public BatchObserver {
public:
    std::mutex lock;
    std::vector<std::size_t> sent;
    std::vector<std::string> failures;
    std::vector<std::size_t> starts;
    std::vector<std::size_t> putBacks;
    std::vector<bool> waits;                      // each change of the batch's waiting for its files
    std::map<std::size_t, std::int64_t> reached;  // how far each file got

    void started(std::size_t file, const std::string&) override {
        std::lock_guard guard(lock);
        starts.push_back(file);
    }
    void putBack(std::size_t file) override {
        std::lock_guard guard(lock);
        putBacks.push_back(file);
    }
    void moved(std::size_t file, std::int64_t bytes) override {
        std::lock_guard guard(lock);
        reached[file] = bytes;
    }
    void waitingForFiles(bool waiting) override {
        std::lock_guard guard(lock);
        waits.push_back(waiting);
    }
    bool ended(std::size_t file, const std::optional<SentFile>& taken, std::exception_ptr failure) override {
        std::lock_guard guard(lock);
        if (taken) {
            sent.push_back(file);
            return true;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            failures.emplace_back(std::to_string(file) + ": " + error.what());
        }
        return goOnAfterFailure;
    }

    template <class T>
    T read(const T& field) {
        std::lock_guard guard(lock);
        return field;
    }

    bool goOnAfterFailure = false;
};

const Bytes fernlatchPrologue(kFernLatchPrologue.begin(), kFernLatchPrologue.end());

fs::path writeFile(const fs::path& path, std::size_t size, int seed) {
    Bytes content(size);
    for (std::size_t b = 0; b < size; ++b)
        content[b] = static_cast<std::uint8_t>(b * 7 + static_cast<std::size_t>(seed));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(size));
    return path;
}

// Whether the phone holds each file whole, under one transfer.
void expectHeld(const SimulatedPhone& phone, const std::vector<fs::path>& files) {
    ASSERT_TRUE(phone.waitUntilIdle());
    for (const fs::path& file : files) {
        std::set<std::string> ids;
        for (const auto& offer : phone.offers()) {
            if (offer.name == file.filename().string()) ids.insert(offer.transfer_id);
        }
        ASSERT_EQ(ids.size(), 1u) << file.filename();
        EXPECT_EQ(phone.fileBytes(*ids.begin()), platform::SecureFile::readAll(file)) << file.filename();
    }
}

TEST(SendBatchTest, EveryFileLandsWholeAndTheJournalEndsEmpty) {
    testing::TempHome home;
    SimulatedPhone phone;
    const auto desktopKey = platform::X25519PrivateKey::generate();
    const InFlightJournal journal(home.root() / "inflight.json");
    std::vector<fs::path> files;
    for (int i = 0; i < 11; ++i) {
        const fs::path path = home.root() / ("photo-" + std::to_string(i) + ".jpg");
        // Sizes around the chunk, empty and small files among them.
        const std::size_t size = static_cast<std::size_t>(i % 3 == 0 ? i * 1000 : (i % 3) * kSendChunkBytes + i);
        Bytes content(size);
        for (std::size_t b = 0; b < size; ++b) content[b] = static_cast<std::uint8_t>(b * 7 + i);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(size));
        files.push_back(path);
    }
    files.push_back(files[4]);  // the same file twice: one transfer, never under way twice at once

    Ends ends;
    platform::CoreRuntime::shared()
        .spawn(sendBatch(files, phone.peerRecord(), desktopKey, fernlatchPrologue, journal, ends))
        .get();

    EXPECT_EQ(ends.failures, std::vector<std::string>{});
    EXPECT_EQ(ends.sent.size(), files.size());
    ASSERT_TRUE(phone.waitUntilIdle());
    EXPECT_TRUE(phone.errors().empty());
    // The offers leave in the batch's order, each on its own connection; the phone reads its connections side
    // by side, so it may note two close offers the other way round.
    const auto offers = phone.offers();
    ASSERT_EQ(offers.size(), files.size());
    std::map<std::string, std::set<std::string>> transfers;  // by name
    for (const auto& offer : offers) transfers[offer.name].insert(offer.transfer_id);
    for (const fs::path& file : files) {
        const std::set<std::string>& ids = transfers[file.filename().string()];
        ASSERT_EQ(ids.size(), 1u) << file.filename() << ": one transfer, offered as often as listed";
        EXPECT_EQ(phone.fileBytes(*ids.begin()), platform::SecureFile::readAll(file)) << file.filename();
    }
    EXPECT_EQ(phone.doneTransfers().size(), files.size());
    EXPECT_TRUE(journal.snapshotEntries().empty());
}

// The files of a share helper's batch come one by one: each goes as it comes, the batch says when it waits
// for the next with none under way, and a file the helper passed over ends at its turn as missing.
TEST(SendBatchTest, FilesGoAsTheyComeAndOneLeftOutEndsAtItsTurn) {
    testing::TempHome home;
    SimulatedPhone phone;
    const auto desktopKey = platform::X25519PrivateKey::generate();
    const InFlightJournal journal(home.root() / "inflight.json");
    const std::vector<fs::path> files{writeFile(home.root() / "a.jpg", 5000, 1), home.root() / "b.jpg",
                                      writeFile(home.root() / "c.jpg", 7000, 3)};
    const auto coming = BatchFiles::coming(files, {5000, 6000, 7000});

    Ends ends;
    ends.goOnAfterFailure = true;
    auto sending = platform::CoreRuntime::shared().spawn(
        sendBatch(coming, phone.peerRecord(), desktopKey, fernlatchPrologue, journal, ends));
    EXPECT_TRUE(phone.waitUntil([&] { return ends.read(ends.waits) == std::vector<bool>{true}; }));
    EXPECT_EQ(phone.acceptedConnections(), 0u);
    coming->settleNext({true});
    EXPECT_TRUE(phone.waitUntil([&] { return ends.read(ends.waits).size() == 3; }));
    EXPECT_EQ(ends.read(ends.sent), std::vector<std::size_t>{0});
    coming->settleNext({false, true});
    testing::getWithin(std::move(sending));

    EXPECT_EQ(ends.waits, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(ends.sent, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(ends.failures, std::vector<std::string>{"1: file missing: " + files[1].string()});
    expectHeld(phone, {files[0], files[2]});
    EXPECT_TRUE(journal.snapshotEntries().empty());
}

// A share batch's copies are reached through its folder held open: once a link to another folder takes the
// folder's place, the phone gets the batch's own copy, sized as it is, and a name only the other folder holds
// is missing.
TEST(SendBatchTest, ABatchFolderSwappedForALinkSendsOnlyItsOwnCopies) {
    testing::TempHome home;
    SimulatedPhone phone;
    const auto desktopKey = platform::X25519PrivateKey::generate();
    const InFlightJournal journal(home.root() / "inflight.json");
    const fs::path batch = home.root() / "batch";
    const fs::path secrets = home.root() / "secrets";
    fs::create_directories(batch);
    fs::create_directories(secrets);
    const Bytes copy = platform::SecureFile::readAll(writeFile(batch / "a.jpg", 5000, 1));
    const auto held = platform::Folder::open(batch);
    writeFile(secrets / "a.jpg", 6000, 2);
    writeFile(secrets / "id_secret", 300, 3);
    fs::rename(batch, home.root() / "moved");
    fs::create_directory_symlink(secrets, batch);

    Ends ends;
    ends.goOnAfterFailure = true;
    const auto files =
        std::make_shared<BatchFiles>(std::vector<fs::path>{batch / "a.jpg", batch / "id_secret"}, std::nullopt, held);
    EXPECT_EQ(files->sizeNow(0), 5000);
    EXPECT_EQ(files->sizeNow(1), std::nullopt);
    testing::getWithin(platform::CoreRuntime::shared().spawn(
        sendBatch(files, phone.peerRecord(), desktopKey, fernlatchPrologue, journal, ends)));

    EXPECT_EQ(ends.sent, std::vector<std::size_t>{0});
    EXPECT_EQ(ends.failures, std::vector<std::string>{"1: file missing: " + (batch / "id_secret").string()});
    ASSERT_TRUE(phone.waitUntilIdle());
    ASSERT_EQ(phone.offers().size(), 1u);
    EXPECT_EQ(phone.fileBytes(phone.offers()[0].transfer_id), copy);
}

// A batch whose files' disk stops answering while the batch looks at them (a network mount whose server
// went): the file it stalled on ends at its turn as stalled and no file after it starts, or a cancel ends the
// batch at once, while the disk still holds the look.
TEST(SendBatchTest, ADiskThatStopsAnsweringEndsTheBatchAtItsLimitOrOnACancel) {
    for (const bool cancelling : {false, true}) {
        SCOPED_TRACE(cancelling ? "cancelled" : "at the limit");
        testing::TempHome home;
        SimulatedPhone phone;
        const auto desktopKey = platform::X25519PrivateKey::generate();
        const InFlightJournal journal(home.root() / "inflight.json");
        const Bytes content(100'000, 0x42);
        testing::StallingDisk disk(home.root() / "mount", {{"a.jpg", content}, {"b.jpg", content}, {"c.jpg", content}});
        if (!disk.mounted()) GTEST_SKIP() << testing::StallingDisk::unavailable;
        const std::vector<fs::path> files{disk.path() / "a.jpg", disk.path() / "b.jpg", disk.path() / "c.jpg"};
        // The batch reads the start of the first file, then nothing answers.
        disk.stallAfter(static_cast<std::int64_t>(FileFingerprint::bytes));
        BatchSettings settings;
        settings.timings.readTimeout =
            cancelling ? std::chrono::duration<double>(std::chrono::hours(1)) : std::chrono::milliseconds(300);
        settings.cancel = std::make_shared<SendCancel>();

        Ends ends;
        ends.goOnAfterFailure = true;
        auto sending = platform::CoreRuntime::shared().spawn(
            sendBatch(files, phone.peerRecord(), desktopKey, fernlatchPrologue, journal, ends, settings));
        if (cancelling) {
            ASSERT_TRUE(testing::pollUntil([&] { return disk.waiting() > 0; }));
            settings.cancel->cancel();
        }
        testing::getWithin(std::move(sending));

        EXPECT_GT(disk.waiting(), 0u) << "the batch waited for the disk";
        if (cancelling) {
            EXPECT_TRUE(ends.failures.empty());
        } else {
            // The first file's open finds the disk stalled too.
            EXPECT_EQ(ends.failures, (std::vector<std::string>{"0: file stalled: " + files[0].string(),
                                                               "1: file stalled: " + files[1].string()}));
        }
        EXPECT_LE(ends.starts.size(), 1u) << "a file after the stalled one started";
        EXPECT_TRUE(ends.sent.empty());
        EXPECT_EQ(phone.acceptedConnections(), 0u);
    }
}

// Batches to one phone take turns, and one that waits for its files has none: the one behind it goes.
TEST(SendBatchTest, ABatchWaitingForItsFilesLetsTheNextBatchToThePhoneGo) {
    testing::TempHome home;
    SimulatedPhone phone;
    const auto desktopKey = platform::X25519PrivateKey::generate();
    const InFlightJournal journal(home.root() / "inflight.json");
    auto lanes = std::make_shared<PhoneLanes>();
    const std::vector<fs::path> slow{writeFile(home.root() / "slow.mov", 3000, 4)};
    const std::vector<fs::path> ready{writeFile(home.root() / "ready-1.jpg", 2000, 5),
                                      writeFile(home.root() / "ready-2.jpg", 2500, 6)};
    const auto copying = BatchFiles::coming(slow, {});

    Ends waiting;
    Ends behind;
    BatchSettings settings;
    settings.lanes = lanes;
    auto first = platform::CoreRuntime::shared().spawn(
        sendBatch(copying, phone.peerRecord(), desktopKey, fernlatchPrologue, journal, waiting, settings));
    EXPECT_TRUE(phone.waitUntil([&] { return !waiting.read(waiting.waits).empty(); }));
    testing::getWithin(platform::CoreRuntime::shared().spawn(
        sendBatch(ready, phone.peerRecord(), desktopKey, fernlatchPrologue, journal, behind, settings)));
    EXPECT_EQ(behind.read(behind.sent).size(), 2u);
    EXPECT_TRUE(waiting.read(waiting.sent).empty());

    copying->settleNext({true});
    testing::getWithin(std::move(first));
    EXPECT_EQ(waiting.sent, std::vector<std::size_t>{0});
    expectHeld(phone, {slow[0], ready[0], ready[1]});
}

// A phone that serves one connection at a time leaves the batch's later connections waiting in their
// handshake while it takes the first file: they are not its failures. Each such file is offered again, the
// batch goes on at the phone's pace, and every file lands once.
TEST(SendBatchTest, APhoneThatServesOneConnectionAtATimeGetsEveryFile) {
    testing::TempHome home;
    SimulatedPhone phone(SimulatedPhone::Start::later);
    phone.serveOneAtATime();
    phone.start();
    const auto desktopKey = platform::X25519PrivateKey::generate();
    const InFlightJournal journal(home.root() / "inflight.json");
    std::vector<fs::path> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(writeFile(home.root() / ("photo-" + std::to_string(i) + ".jpg"), 3 * kSendChunkBytes + 11, i));
    // The first file stops at its first chunk until the others have waited past the handshake's limit.
    phone.scriptFile("photo-0.jpg", SimulatedPhone::Behaviour::holdingAfter(1));
    BatchSettings settings;
    settings.timings.handshakeTimeout = std::chrono::seconds(1);

    Ends ends;
    auto sending = platform::CoreRuntime::shared().spawn(
        sendBatch(files, phone.peerRecord(), desktopKey, fernlatchPrologue, journal, ends, std::move(settings)));
    // Every other file was started beside the first, and left waiting.
    EXPECT_TRUE(phone.waitUntil([&] { return ends.read(ends.putBacks).size() == files.size() - 1; }));
    phone.release();
    testing::getWithin(std::move(sending));

    EXPECT_EQ(ends.failures, std::vector<std::string>{});
    EXPECT_EQ(ends.sent.size(), files.size());
    EXPECT_EQ(ends.starts.size(), 2 * files.size() - 1) << "each file put back went once more, one at a time";
    expectHeld(phone, files);
    EXPECT_EQ(phone.doneTransfers().size(), files.size());
    EXPECT_TRUE(journal.snapshotEntries().empty());
}

// A file that has sent all it had makes room for the next, whose connect, handshake and offer overlap the
// first one's last round trip; yet the batch never holds more connections than the phone takes at once.
TEST(SendBatchTest, AFileThatSentAllItHadMakesRoomForTheNextWithinThePhonesLimit) {
    testing::TempHome home;
    SimulatedPhone phone;
    const auto desktopKey = platform::X25519PrivateKey::generate();
    const InFlightJournal journal(home.root() / "inflight.json");
    // The first file and the one after the six large ones are small, and the phone waits after their Done;
    // it stops reading the large ones.
    constexpr std::size_t held = kFilesInFlight;
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < held + 3; ++i) {
        const bool large = i > 0 && i < held;
        const std::string name = "photo-" + std::to_string(i) + ".jpg";
        files.push_back(writeFile(home.root() / name, large ? 3 * kSendChunkBytes : 1000 + i, static_cast<int>(i)));
        if (large) {
            phone.scriptFile(name, SimulatedPhone::Behaviour::holdingAfter(1));
        } else if (i <= held) {
            phone.scriptFile(name, SimulatedPhone::Behaviour::endingWith(SimulatedPhone::Ending::holdAfterDone));
        }
    }

    Ends ends;
    auto sending = platform::CoreRuntime::shared().spawn(
        sendBatch(files, phone.peerRecord(), desktopKey, fernlatchPrologue, journal, ends));
    // Six files sending, two waiting for the phone's end: the phone's limit.
    EXPECT_TRUE(phone.waitUntil([&] { return phone.offers().size() == kPhoneConnections; }));
    EXPECT_TRUE(phone.waitUntil([&] {
        const auto reached = ends.read(ends.reached);
        return reached.contains(held) && reached.at(held) == std::int64_t(fs::file_size(files[held]));
    }));
    // Long enough for a connection the batch made beyond the limit to reach the phone.
    constexpr auto noFurtherConnection = std::chrono::milliseconds(300);
    std::this_thread::sleep_for(noFurtherConnection);
    EXPECT_EQ(phone.acceptedConnections(), kPhoneConnections);
    phone.release();
    testing::getWithin(std::move(sending));

    EXPECT_EQ(ends.failures, std::vector<std::string>{});
    EXPECT_EQ(ends.sent.size(), files.size());
    expectHeld(phone, files);
    EXPECT_TRUE(journal.snapshotEntries().empty());
}

// A phone asleep is woken by the batch's first file alone: the others wait until the phone has taken a file,
// so the push service is asked once however many files the batch holds.
TEST(SendBatchTest, ASleepingPhoneIsWokenOnceForTheWholeBatch) {
    testing::TempHome home;
    SimulatedPhone phone(SimulatedPhone::Start::later);
    testing::LoopbackPushService push(FcmWake::defaultSettings().serviceAccountPath);
    push.server().handle(testing::LoopbackPushService::messagePath, [&phone](const testing::RecordedRequest&) {
        phone.start();
        return testing::HttpAnswer(200, R"({"name":"projects/fern-latch-test/messages/1"})");
    });
    const auto desktopKey = platform::X25519PrivateKey::generate();
    const InFlightJournal journal(home.root() / "inflight.json");
    std::vector<fs::path> files;
    for (int i = 0; i < 8; ++i)
        files.push_back(writeFile(home.root() / ("photo-" + std::to_string(i) + ".jpg"), kSendChunkBytes + 5, i));
    BatchSettings settings;
    settings.wake = push.settings();

    Ends ends;
    testing::getWithin(platform::CoreRuntime::shared().spawn(
        sendBatch(files, phone.peerRecord("phone-fcm-registration-token"), desktopKey, fernlatchPrologue, journal, ends,
                  std::move(settings))));

    EXPECT_EQ(ends.failures, std::vector<std::string>{});
    EXPECT_EQ(ends.sent.size(), files.size());
    EXPECT_EQ(push.server().requestsTo(testing::LoopbackPushService::messagePath).size(), 1u);
    expectHeld(phone, files);
}

// The phone's copy of every file is whole and came once: each file was offered under one transfer, and no
// byte crossed twice.
void expectEachLandedOnce(const SimulatedPhone& phone, const std::vector<fs::path>& files) {
    expectHeld(phone, files);
    std::int64_t total = 0;
    for (const fs::path& file : files) total += static_cast<std::int64_t>(fs::file_size(file));
    EXPECT_EQ(phone.fileByteCount(), total) << "no byte was sent twice";
    EXPECT_EQ(phone.doneTransfers().size(), files.size());
}

// A phone that is slow but honest gets every file, once, whatever its pace, though every limit on a phone that
// stopped is short: one that reads as slowly as an app that writes slowly (its close comes long after our Done
// entered the socket), one that lands each file for longer than the wait for its end (a large file moved to a
// slow card, every byte acknowledged), and one that reads nothing for longer than the stall limit while its
// TCP answers (its screen went off).
TEST(SendBatchTest, ASlowButHonestPhoneGetsEveryFileOnce) {
    using namespace std::chrono_literals;
    using Behaviour = SimulatedPhone::Behaviour;
    constexpr auto shortLimit = 500ms;
    // Four times the stall limit: a phone that reads nothing this long was failed before.
    constexpr auto screenOff = 4 * shortLimit;
    struct Case {
        const char* name;
        Behaviour behaviour;
        int files;
        std::size_t size;
        bool pauses;  // the phone stops reading after the first chunk of each file until its screen is on again
    };
    const Case cases[] = {
        // A second's pause after each chunk, twice the limits.
        {"reads-slowly", Behaviour::readingAt(kSendChunkBytes), 4, 2 * kSendChunkBytes + 17, false},
        // Three times the wait for a phone's end, within the time a slow phone takes to land 16 MiB.
        {"lands-slowly", Behaviour::landingFor(3 * shortLimit), 2, 16 * kSendChunkBytes, false},
        {"pauses-reading", Behaviour::holdingAfter(1), 2, 8 * kSendChunkBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempHome home;
        SimulatedPhone phone(SimulatedPhone::Start::later);
        phone.limitReceiveBuffer(64 * 1024);
        phone.setBehaviour(c.behaviour);
        phone.start();
        std::vector<fs::path> files;
        for (int i = 0; i < c.files; ++i) {
            files.push_back(writeFile(home.root() / (std::string(c.name) + "-" + std::to_string(i)), c.size, i));
        }
        BatchSettings settings;
        settings.timings.stallTimeout = shortLimit;
        settings.timings.phoneEndTimeout = shortLimit;

        Ends ends;
        auto sending = platform::CoreRuntime::shared().spawn(
            sendBatch(files, phone.peerRecord(), platform::X25519PrivateKey::generate(), fernlatchPrologue,
                      InFlightJournal(home.root() / "inflight.json"), ends, std::move(settings)));
        if (c.pauses) {
            ASSERT_TRUE(phone.waitUntil([&] { return phone.offers().size() == files.size(); }));
            std::this_thread::sleep_for(screenOff);
            phone.release();
        }
        testing::getWithin(std::move(sending));

        EXPECT_EQ(ends.failures, std::vector<std::string>{});
        EXPECT_EQ(ends.sent.size(), files.size());
        EXPECT_EQ(ends.putBacks, std::vector<std::size_t>{});
        expectEachLandedOnce(phone, files);
    }
}

// A phone that takes fewer connections at once than the batch opens closes the others as their handshakes
// end: each such file goes again later, the batch goes on at the phone's pace, and every file lands once.
TEST(SendBatchTest, APhoneThatAdmitsFewerConnectionsGetsEveryFile) {
    using namespace std::chrono_literals;
    for (const std::size_t admitted : {1u, 4u, 7u}) {
        SCOPED_TRACE(admitted);
        testing::TempHome home;
        SimulatedPhone phone(SimulatedPhone::Start::later);
        phone.admitAtOnce(admitted);
        // Each file's connection stays a moment after Done, so that the phone holds its limit.
        phone.setBehaviour(SimulatedPhone::Behaviour::landingFor(100ms));
        phone.start();
        std::vector<fs::path> files;
        for (int i = 0; i < 16; ++i) {
            files.push_back(writeFile(home.root() / ("photo-" + std::to_string(i) + ".jpg"), 300'000 + i, i));
        }

        Ends ends;
        testing::getWithin(platform::CoreRuntime::shared().spawn(
            sendBatch(files, phone.peerRecord(), platform::X25519PrivateKey::generate(), fernlatchPrologue,
                      InFlightJournal(home.root() / "inflight.json"), ends)));

        EXPECT_EQ(ends.failures, std::vector<std::string>{});
        EXPECT_EQ(ends.sent.size(), files.size());
        expectEachLandedOnce(phone, files);
        if (admitted < kFilesInFlight) {
            EXPECT_GT(phone.turnedAway(), 0u) << "the phone met more connections than it admits";
        }
    }
}

// One file's failure does not end the batch while the phone takes the others: the file goes once more, after
// them, and resumes where the phone's copy ends; a file that fails again ends there.
TEST(SendBatchTest, AFileThatFailsWhileThePhoneTakesOthersGoesOnceMore) {
    testing::TempHome home;
    SimulatedPhone phone;
    std::vector<fs::path> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(writeFile(home.root() / ("photo-" + std::to_string(i) + ".jpg"), 3 * kSendChunkBytes, i));
    }
    const auto droppedMidFile = SimulatedPhone::Behaviour::droppingAfter(kSendChunkBytes + 5);
    phone.scriptFile("photo-1.jpg", droppedMidFile);
    phone.scriptFile("photo-2.jpg", droppedMidFile);
    phone.scriptFile("photo-2.jpg", SimulatedPhone::Behaviour::droppingAfter(2 * kSendChunkBytes));

    Ends ends;
    ends.goOnAfterFailure = true;
    testing::getWithin(platform::CoreRuntime::shared().spawn(
        sendBatch(files, phone.peerRecord(), platform::X25519PrivateKey::generate(), fernlatchPrologue,
                  InFlightJournal(home.root() / "inflight.json"), ends)));

    std::sort(ends.sent.begin(), ends.sent.end());
    EXPECT_EQ(ends.sent, (std::vector<std::size_t>{0, 1, 3}));
    // The phone's reset meets the sender in a write, or once it has written all it had.
    ASSERT_EQ(ends.failures.size(), 1u);
    EXPECT_TRUE(ends.failures[0].starts_with("2: wire I/O error: ") ||
                ends.failures[0] == "2: the phone ended the connection before it took everything")
        << ends.failures[0];
    std::sort(ends.putBacks.begin(), ends.putBacks.end());
    EXPECT_EQ(ends.putBacks, (std::vector<std::size_t>{1, 2}));
    expectHeld(phone, {files[0], files[1], files[3]});
    const std::int64_t whole = 3 * static_cast<std::int64_t>(kSendChunkBytes);
    EXPECT_EQ(phone.fileByteCount(), 3 * whole + 2 * static_cast<std::int64_t>(kSendChunkBytes))
        << "the second try of each file resumed where the phone's copy ended";
}

}  // namespace
}  // namespace fernlatch
