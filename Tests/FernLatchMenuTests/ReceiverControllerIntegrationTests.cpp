// The receive controller over the real receive service on a loopback port of the system's choice, with a
// phone played by the test (PhoneSender) on a thread of its own, as the desktop's answers need the main
// loop.
#include <QCoreApplication>
#include <QTest>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "FernLatchCore/FileLanding.h"
#include "FernLatchMenu/Services/ReceiverController.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Net/Tcp.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/LogCapture.h"
#include "Support/LoopDisk.h"
#include "Support/Ports.h"
#include "SupportCore/PhoneSender.h"
#include "SupportQt/ManualClock.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernlatch::testing::canListenOn;
using fernlatch::testing::LoopDisk;
using fernlatch::testing::PhoneSender;
using fernlatch::testing::publisherOf;

// Answers every prompt as told, or leaves it for the test to click, noting what it showed.
class AnsweringPrompt : public ApprovalPrompt {
public:
    void show(const Offer& offer, std::function<void(bool)> answer) override {
        shown.push_back(offer.peerName + " | " + offer.fileName);
        open = true;
        buttons = answer;
        if (accept) answer(*accept);
    }
    void close() override { open = false; }

    std::optional<bool> accept = true;  // none: the prompt stays until clicked or closed
    std::vector<std::string> shown;
    bool open = false;
    std::function<void(bool)> buttons;  // the last prompt's, still callable once it has gone
};

class SilentSounds : public platform::SoundPlayer {
public:
    void play(platform::EventSound) override {}
};

class ReceiverControllerIntegrationTests : public ::testing::Test {
protected:
    ReceiverControllerIntegrationTests()
        : phoneKey_(platform::X25519PrivateKey::generate()), history_(home_.folders().clipsFile()) {}

    ~ReceiverControllerIntegrationTests() override {
        controller_.reset();
        QCoreApplication::processEvents();
    }

    PeerRecord pairedPhone(const std::string& selfKey = "") const {
        return testing::phone(platform::base64Encode(phoneKey_.publicKey().raw()), 1, "Pixel",
                              {.ip = "127.0.0.1", .selfKey = selfKey});
    }

    void start(std::vector<PeerRecord> phones) {
        home_.pair(std::move(phones));
        state_ = home_.makeState();
        peerSync_.emplace(*state_, notifier_);
        clipboard_.emplace(history_, *home_.preferences, notifier_, pasteboard_, state_->identity(), *peerSync_);
        approval_.emplace(*home_.preferences, prompt_, sounds_, clock_);
        controller_.emplace(*state_, *clipboard_, *peerSync_, *approval_, notifier_, 0);
        controller_->start();
    }

    // The port once the service listens; 0 when it does not.
    std::uint16_t waitForPort() const {
        (void)waitUntil([this] {
            const auto& status = state_->receiveStatus().value();
            return status.kind() == AppState::ReceiveStatus::Case::listening && status.port() != 0;
        });
        return state_->receiveStatus().value().port();
    }

    // Runs the phone's part on a thread of its own while the main loop runs.
    template <class Work>
    auto asPhone(Work work) {
        auto result = std::async(std::launch::async, std::move(work));
        EXPECT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return result.get();
    }

    // The paired phone, connecting to `port`; made on the phone's thread.
    PhoneSender phoneOn(std::uint16_t port) const {
        return PhoneSender(phoneKey_, state_->keyVault().loadOrCreate().publicKey(), port);
    }

    platform::X25519PrivateKey phoneKey_;
    testing::MenuHome home_;
    std::unique_ptr<AppState> state_;
    ClipHistory history_;
    testing::RecordingNotifier notifier_;
    testing::ScriptedPasteboard pasteboard_;
    AnsweringPrompt prompt_;
    SilentSounds sounds_;
    fernlatch::testing::ManualClock clock_;
    std::optional<ClipboardService> clipboard_;
    std::optional<PeerSync> peerSync_;
    std::optional<ReceiveApproval> approval_;
    std::optional<ReceiverController> controller_;
};

TEST_F(ReceiverControllerIntegrationTests, WithoutAUsablePhoneTheServiceDoesNotStart) {
    start({});
    EXPECT_EQ(state_->receiveStatus().value(), AppState::ReceiveStatus::error("no usable peers (re-pair phones)"));

    // Paired with an earlier key of this computer.
    home_.pair({pairedPhone(platform::base64Encode(platform::X25519PrivateKey::generate().publicKey().raw()))});
    controller_->start();
    EXPECT_EQ(state_->receiveStatus().value(), AppState::ReceiveStatus::error("no usable peers (re-pair phones)"));

    // Paired with this key: usable.
    home_.pair({pairedPhone(platform::base64Encode(state_->keyVault().loadOrCreate().publicKey().raw()))});
    controller_->start();
    EXPECT_NE(waitForPort(), 0);
}

TEST_F(ReceiverControllerIntegrationTests, AKeyOrPeerFileThatCannotBeReadIsTheStatus) {
    // The key is read once and kept, so only a key that could never be read shows.
    const fs::path key = KeyVault(home_.folders().support).filePath();
    fs::create_directories(key.parent_path());
    platform::SecureFile::writeAtomically(key, toBytes("short"));
    start({pairedPhone()});
    EXPECT_EQ(state_->receiveStatus().value(),
              AppState::ReceiveStatus::error("KeyVault: stored key has wrong length 5 (want 32)"));

    fs::remove(state_->keyVault().filePath());
    platform::SecureFile::writeAtomically(state_->store().filePath(), toBytes("[]"));
    controller_->start();
    ASSERT_EQ(state_->receiveStatus().value().kind(), AppState::ReceiveStatus::Case::error);
    EXPECT_TRUE(state_->receiveStatus().value().message().starts_with("PeerBook: PeerRecord decode failed: "))
        << state_->receiveStatus().value().message();
}

TEST_F(ReceiverControllerIntegrationTests, AStartDuringARunChangesNothingAndARestartServesAgain) {
    start({pairedPhone()});
    const std::uint16_t port = waitForPort();
    int writes = 0;
    const Subscription watch = state_->receiveStatus().subscribeToChanges([&](const auto&) { ++writes; });
    controller_->start();
    EXPECT_EQ(writes, 0);

    EXPECT_FALSE(canListenOn(port));
    controller_->stop();
    EXPECT_EQ(state_->receiveStatus().value(), AppState::ReceiveStatus::stopped());
    EXPECT_TRUE(canListenOn(port)) << "the pairing listener takes the port as soon as stop() returns";
    controller_->start();
    const std::uint16_t again = waitForPort();
    constexpr int stoppedRunEndsMs = 100;  // the stopped run's end arrives meanwhile and must change nothing
    QTest::qWait(stoppedRunEndsMs);
    EXPECT_EQ(state_->receiveStatus().value(), AppState::ReceiveStatus::listening(again));
    EXPECT_NE(port, 0);

    const auto sent = asPhone([this, again] { return phoneOn(again).sendFile({"after.txt", toBytes("again")}); });
    EXPECT_TRUE(sent.resume.has_value());
}

// Another receive folder, chosen while the service runs, takes the next file: the service restarts into it
// as it is chosen. A stopped service stays stopped.
TEST_F(ReceiverControllerIntegrationTests, TheNextFileLandsInTheFolderChosenMeanwhile) {
    const fs::path first = home_.home.root() / "First";
    const fs::path other = home_.home.root() / "Phone drops";
    fs::create_directories(first);
    fs::create_directories(other);
    home_.preferences->saveFolder = first;
    start({pairedPhone()});
    const std::uint16_t before = waitForPort();

    home_.preferences->saveFolder = other;
    EXPECT_TRUE(canListenOn(before)) << "the service restarted";
    const std::uint16_t port = waitForPort();
    ASSERT_TRUE(asPhone([this, port] { return phoneOn(port).sendFile({"photo.jpg", Bytes(3000, 7)}); }).resume);
    ASSERT_TRUE(waitUntil([this] { return !state_->recentFiles().value().empty(); }));
    EXPECT_EQ(state_->recentFiles().value().front().path, other / "photo.jpg");
    EXPECT_EQ(fs::file_size(other / "photo.jpg"), 3000u);
    EXPECT_FALSE(fs::exists(first / "photo.jpg"));

    controller_->stop();
    home_.preferences->saveFolder = first;
    EXPECT_EQ(state_->receiveStatus().value(), AppState::ReceiveStatus::stopped());
}

TEST_F(ReceiverControllerIntegrationTests, AReceivedFileIsMarkedListedAndAnnouncedUnderThePhonesName) {
    start({pairedPhone()});
    home_.preferences->setDisplayName("Work phone", pairedPhone().peer_pubkey);
    home_.defaults->setString(PeerSync::obsoletePendingNamesKey, "old");
    controller_->stop();
    controller_->start();  // the name table is made at the start

    const std::uint16_t port = waitForPort();
    const auto sent = asPhone([this, port] { return phoneOn(port).sendFile({"photo.jpg", toBytes("jpeg bytes")}); });
    ASSERT_TRUE(sent.resume.has_value());
    ASSERT_TRUE(waitUntil([this] { return !state_->recentFiles().value().empty(); }));

    const fs::path landed = home_.preferences->saveFolder.value() / "photo.jpg";
    const FileLog& entry = state_->recentFiles().value().front();
    EXPECT_EQ(entry.path, landed);
    EXPECT_EQ(entry.bytes, 10);
    EXPECT_EQ(entry.direction, FileLog::Direction::received);
    EXPECT_EQ(entry.peerName, "Work phone");
    EXPECT_EQ(entry.peerPubkey, pairedPhone().peer_pubkey);
    EXPECT_EQ(publisherOf(landed), "FernLatch");
    EXPECT_EQ(notifier_.calls, std::vector<std::string>{"file Work phone 10 photo.jpg"});
    EXPECT_FALSE(home_.defaults->contains(PeerSync::obsoletePendingNamesKey)) << "peer sync was flushed";
    EXPECT_FALSE(controller_->hasTransfers());
}

TEST_F(ReceiverControllerIntegrationTests, OffersAreAskedAboutUnderThePhonesNameAndADeclineReachesThePhone) {
    home_.preferences->askBeforeReceiving = true;
    start({pairedPhone()});
    const std::uint16_t port = waitForPort();
    prompt_.accept = false;
    const auto declined = asPhone([this, port] { return phoneOn(port).sendFile({"a\u202E.txt", toBytes("no")}); });
    EXPECT_TRUE(declined.declined);
    prompt_.accept = true;
    const auto accepted = asPhone([this, port] { return phoneOn(port).sendFile({"b.txt", toBytes("yes")}); });
    EXPECT_TRUE(accepted.resume.has_value());
    EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"Pixel | a.txt", "Pixel | b.txt"}));
    EXPECT_FALSE(fs::exists(home_.preferences->saveFolder.value() / "a\u202E.txt"));
}

// While the user does not ask to be asked, a file is taken without waiting for the main thread, which a
// burst of files would otherwise visit once each: it lands while the main thread does nothing else.
TEST_F(ReceiverControllerIntegrationTests, WithoutAskingAFileIsTakenWithoutATurnOfTheMainThread) {
    start({pairedPhone()});
    const std::uint16_t port = waitForPort();
    auto sending = std::async(std::launch::async, [this, port] {
        return phoneOn(port).sendFile({"quiet.txt", toBytes("quiet")});
    });
    ASSERT_EQ(sending.wait_for(fernlatch::testing::waitLimit), std::future_status::ready)
        << "the offer waited for the main thread";
    const auto sent = sending.get();
    EXPECT_TRUE(sent.resume.has_value());
    EXPECT_TRUE(sent.endedByDesktop);
    EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(ReceiverControllerIntegrationTests, APhoneThatHangsUpTakesItsPromptAwayAndAcceptingItGrantsNothing) {
    home_.preferences->askBeforeReceiving = true;
    prompt_.accept = std::nullopt;
    start({pairedPhone()});
    const std::uint16_t port = waitForPort();
    auto offering = std::async(std::launch::async, [this, port] {
        auto sender = std::make_unique<PhoneSender>(phoneKey_, state_->keyVault().loadOrCreate().publicKey(), port);
        sender->handshake();
        sender->send(transport::FileOffer{"gone.jpg", 10, "image/jpeg", "11111111-2222-4333-8444-555555555555"});
        return sender;
    });
    ASSERT_TRUE(waitUntil([this] { return prompt_.open; }));
    const std::unique_ptr<PhoneSender> phone = offering.get();
    phone->close();  // the phone goes while the user is asked
    ASSERT_TRUE(waitUntil([this] { return !prompt_.open; })) << "the prompt stayed";

    // The click on the gone prompt: the phone is not trusted, its next offer is asked about again.
    prompt_.buttons(true);
    auto next = std::async(std::launch::async, [this, port] {
        return phoneOn(port).sendFile({"next.jpg", toBytes("x")});
    });
    ASSERT_TRUE(waitUntil([this] { return prompt_.open; })) << "the offer passed without a prompt";
    EXPECT_EQ(prompt_.shown, (std::vector<std::string>{"Pixel | gone.jpg", "Pixel | next.jpg"}));
    prompt_.buttons(false);
    ASSERT_TRUE(waitUntil([&] { return next.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(next.get().declined);
}

TEST_F(ReceiverControllerIntegrationTests, TextGoesToTheClipboardServiceUnderThePhonesName) {
    start({pairedPhone()});
    const std::uint16_t port = waitForPort();
    asPhone([this, port] { return phoneOn(port).sendMessage(transport::Clipboard{"hello", "text/plain"}); });
    ASSERT_TRUE(waitUntil([this] { return !notifier_.calls.empty(); }));
    EXPECT_EQ(notifier_.calls, std::vector<std::string>{"text Pixel copied hello"});
    ASSERT_EQ(history_.clips().value().size(), 1U);
    EXPECT_EQ(history_.clips().value().front().peerPubkey, pairedPhone().peer_pubkey);
}

TEST_F(ReceiverControllerIntegrationTests, ANewPushTokenLandsInThePhonesRecord) {
    start({pairedPhone()});
    const std::uint16_t port = waitForPort();
    asPhone([this, port] {
        PhoneSender phone = phoneOn(port);
        phone.handshake();
        phone.send(transport::TokenUpdate{"token-2"});
        return phone.sendMessage(transport::Clipboard{"after the token", "text/plain"});
    });
    ASSERT_TRUE(waitUntil([this] { return !notifier_.calls.empty(); }));
    const PeerBook book = state_->store().loadBook();
    ASSERT_EQ(book.peers.size(), 1U);
    EXPECT_EQ(book.peers[0].peer_fcm_token, "token-2");
}

TEST_F(ReceiverControllerIntegrationTests, UnpairMessagesReachPeerSyncBothWays) {
    start({pairedPhone()});
    const std::uint16_t port = waitForPort();
    // A phone still owed its notice is answered with Unpair and leaves the list.
    const PeerRecord record = pairedPhone();
    home_.defaults->setBytesMap(Preferences::Keys::pendingUnpairs,
                                {{record.peer_pubkey, toBytes(record.withHostname("Pixel").toJson().dump())}});
    const auto answer = asPhone([this, port] {
        return phoneOn(port).sendMessage(transport::Clipboard{"hi", "text/plain"});
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(std::holds_alternative<TransportMessage>(*answer) &&
                std::holds_alternative<transport::Unpair>(std::get<TransportMessage>(*answer)));
    ASSERT_TRUE(waitUntil([this] { return home_.preferences->pendingUnpairs().empty(); }));

    // The phone removed this computer: it is forgotten here, without a notice back.
    asPhone([this, port] { return phoneOn(port).sendMessage(transport::Unpair{}); });
    ASSERT_TRUE(waitUntil([this] { return state_->peers().value().empty(); }));
    EXPECT_TRUE(home_.preferences->pendingUnpairs().empty());
}

TEST_F(ReceiverControllerIntegrationTests, AFailedConnectionIsToldWithWhyAndTheServiceGoesOn) {
    start({pairedPhone()});
    const std::uint16_t port = waitForPort();
    std::vector<std::string> failures;
    const Subscription watch =
        controller_->connectionFailed().subscribe([&](const std::string& why) { failures.push_back(why); });
    asPhone([&] {
        PhoneSender stranger(platform::X25519PrivateKey::generate(), state_->keyVault().loadOrCreate().publicKey(),
                             port);
        stranger.handshake();
        return stranger.receive();
    });
    ASSERT_TRUE(waitUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<std::string>{"remote pubkey \u2260 paired peer"});
    EXPECT_EQ(state_->receiveStatus().value(), AppState::ReceiveStatus::listening(port));
}

// Another program holds the port at the start: the status says so, and the controller keeps trying,
// more and more patiently, until the port is free.
TEST_F(ReceiverControllerIntegrationTests, APortHeldByAnotherProgramIsSaidAndTakenOnceFree) {
    home_.pair({pairedPhone()});
    state_ = home_.makeState();
    peerSync_.emplace(*state_, notifier_);
    clipboard_.emplace(history_, *home_.preferences, notifier_, pasteboard_, state_->identity(), *peerSync_);
    approval_.emplace(*home_.preferences, prompt_, sounds_, clock_);
    std::optional<asio::ip::tcp::acceptor> otherProgram =
        platform::listenTcp(platform::CoreRuntime::shared().makeStrand(), 0);
    const std::uint16_t taken = otherProgram->local_endpoint().port();

    fernlatch::testing::LogCapture log;
    controller_.emplace(*state_, *clipboard_, *peerSync_, *approval_, notifier_, taken, platform::CoreRuntime::shared(),
                        ReceiverController::Retry{20ms, 200ms});
    controller_->start();
    ASSERT_TRUE(
        waitUntil([this] { return state_->receiveStatus().value().kind() == AppState::ReceiveStatus::Case::error; }));
    EXPECT_EQ(state_->receiveStatus().value().message(),
              "Another program is using port " + std::to_string(taken) + ". Trying again\u2026");
    EXPECT_EQ(state_->receiveStatus().value().headline(), "Port " + std::to_string(taken) + " is in use");
    const auto lines = log.lines();
    EXPECT_NE(std::ranges::find(lines, "not receiving: listener start failed: Address already in use"), lines.end());
    // It keeps trying while the port is held, through more than one retry.
    constexpr int retryingMs = 300;
    QTest::qWait(retryingMs);
    EXPECT_EQ(state_->receiveStatus().value().kind(), AppState::ReceiveStatus::Case::error);

    otherProgram.reset();
    const auto sent = asPhone([this, taken] {
        const auto deadline = std::chrono::steady_clock::now() + fernlatch::testing::waitLimit;
        for (;;) {
            try {
                return phoneOn(taken).sendFile({"now.txt", toBytes("served")});
            } catch (const std::system_error&) {
                if (std::chrono::steady_clock::now() > deadline) throw;
                std::this_thread::sleep_for(20ms);
            }
        }
    });
    EXPECT_TRUE(sent.resume.has_value());
    EXPECT_EQ(state_->receiveStatus().value(), AppState::ReceiveStatus::listening(taken));
}

// A file the disk has no room for is declined and the user is told why, once however many come, until a
// file lands again.
TEST_F(ReceiverControllerIntegrationTests, FilesTooLargeForTheDiskAreDeclinedAndAnnouncedOnceUntilAFileLands) {
    start({pairedPhone()});
    const std::uint16_t port = waitForPort();
    const auto offerHuge = [this, port] {
        return asPhone([this, port] {
            PhoneSender::FileToSend huge("huge.bin", toBytes("x"));
            huge.advertisedSize = std::int64_t{1} << 60;
            return phoneOn(port).sendFile(huge);
        });
    };
    const std::string told =
        "message Couldn't receive a file | There isn't enough free space in the receive "
        "folder. What arrived so far is kept.";
    std::vector<std::string> failures;
    const Subscription watch =
        controller_->connectionFailed().subscribe([&](const std::string& why) { failures.push_back(why); });
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(offerHuge().declined);
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 5; }));
    for (const std::string& why : failures) {
        EXPECT_TRUE(why.starts_with("not enough space: 1152921504606846976 bytes needed, ")) << why;
    }
    EXPECT_TRUE(prompt_.shown.empty()) << "the user was asked about a file that cannot be kept";
    // A file that lands, long after the declined connections ended, is heard after their failures.
    EXPECT_TRUE(asPhone([this, port] { return phoneOn(port).sendFile({"fits.txt", toBytes("x")}); }).resume);
    ASSERT_TRUE(waitUntil([this] { return !notifier_.calls.empty() && notifier_.calls.back().starts_with("file "); }));
    ASSERT_EQ(notifier_.calls.size(), 2u);
    EXPECT_EQ(notifier_.calls.front(), told);
    EXPECT_TRUE(offerHuge().declined);
    ASSERT_TRUE(waitUntil([this] { return notifier_.calls.size() == 3; }));
    EXPECT_EQ(notifier_.calls.back(), told);
}

// The receive folder's disk stops or fails under a phone's files: the user is told what happened once,
// however many files meet it, and the log says it too.
TEST_F(ReceiverControllerIntegrationTests, ADiskThatStopsOrFailsUnderTheFilesIsToldOnceAndLogged) {
    struct DiskFault {
        std::string what;
        std::function<void(LoopDisk&)> arrange;
        std::string_view body;
        std::string logged;
    };
    const std::vector<DiskFault> cases{
        {"stops", [](LoopDisk& disk) { disk.freeze(); }, ReceiverController::folderBusyBody,
         "receive folder's disk: receive folder busy: earlier files still wait for its disk"},
        {"turns read-only as a file takes its name",
         [](LoopDisk& disk) {
             detail::setLandingObserverForTesting([&disk](LandingStep step) {
                 if (step == LandingStep::flushed) disk.makeReadOnly();
             });
         },
         ReceiverController::diskFailedBody, "receive folder's disk: file write failed: rename: Read-only file system"},
    };
    for (const DiskFault& test : cases) {
        SCOPED_TRACE(test.what);
        notifier_.calls.clear();
        const fs::path mountPoint = home_.home.root() / ("disk-" + std::to_string(&test - cases.data()));
        LoopDisk disk(mountPoint);
        if (!disk.mounted()) GTEST_SKIP() << LoopDisk::unavailable;
        home_.preferences->saveFolder = mountPoint;
        fernlatch::testing::LogCapture log;
        start({pairedPhone()});
        const std::uint16_t port = waitForPort();
        test.arrange(disk);
        for (int i = 0; i < 3; ++i) {
            asPhone([this, port, i] {
                PhoneSender::FileToSend file("photo-" + std::to_string(i) + ".jpg", toBytes("x"));
                file.transferId = "T-" + std::to_string(i);
                return phoneOn(port).sendFile(file);
            });
        }
        // A text sent after the files is heard after their failures.
        asPhone([this, port] { return phoneOn(port).sendMessage(transport::Clipboard{"after", "text/plain"}); });
        ASSERT_TRUE(
            waitUntil([this] { return !notifier_.calls.empty() && notifier_.calls.back().starts_with("text "); }));
        EXPECT_EQ(notifier_.calls,
                  (std::vector<std::string>{
                      "message " + std::string(ReceiverController::noSpaceTitle) + " | " + std::string(test.body),
                      "text Pixel copied after"}));
        const auto lines = log.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), test.logged), 1) << ::testing::PrintToString(lines);
        detail::setLandingObserverForTesting({});
        disk.thaw();
        // The landing left on the frozen disk ends before the disk goes.
        EXPECT_TRUE(waitUntil([] {
            return platform::CoreRuntime::workers().longestStep(platform::WorkerPool::Lane::receiveFolder) ==
                   std::chrono::steady_clock::duration::zero();
        }));
        controller_.reset();
    }
}

// An offer that the receive folder cannot take (here: a file stands where the folder should be) is
// declined, not cut off.
TEST_F(ReceiverControllerIntegrationTests, AnOfferTheFolderCannotTakeIsDeclined) {
    const fs::path folder = home_.preferences->saveFolder.value();
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "not a folder";
    start({pairedPhone()});
    const std::uint16_t port = waitForPort();
    EXPECT_TRUE(asPhone([this, port] { return phoneOn(port).sendFile({"a.txt", toBytes("x")}); }).declined);
}

}  // namespace
}  // namespace fernlatch::menu
