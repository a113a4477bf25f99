// The send queue without a phone: the progress bridge's rate limit, what a send refuses, and how jobs of
// several owners start, end and are counted on the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/SendQueue.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "FernLatchMenuTests/ServiceTesting.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;
using Phase = SendQueue::Phase;
using Progress = SendQueue::Progress;
using Activity = SendJob::Activity;
using testing::RecordingNotifier;

struct Emitted {
    bool first;
    Activity activity;
    Progress progress;
    std::vector<std::string> underWay;
    bool operator==(const Emitted&) const = default;
};

struct BridgeLog {
    std::vector<Emitted> emitted;
    double now = 0;
    SendProgressBridge bridge;

    BridgeLog(int fileCount, std::int64_t bytesTotal)
        : bridge(
              fileCount, bytesTotal,
              [this](bool first, Activity activity, const Progress& progress,
                     const std::vector<std::string>& underWay) {
                  emitted.push_back({first, activity, progress, underWay});
              },
              [this] { return now; }) {}
};

TEST(SendProgressBridgeTests, LetsOneUpdateThroughEveryFifteenthOfASecondAndAlwaysTheFirstAndTheLast) {
    BridgeLog log(2, 3000);
    log.bridge.started(0, "a.bin");
    // Calls 10 ms apart: one passes once 1/15 s has gone by since the last one let through; the call that
    // reaches the end of the phone's files passes however soon it comes.
    const std::vector<std::pair<double, std::int64_t>> calls{
        {0.010, 100}, {0.020, 200}, {0.060, 600}, {0.070, 700}, {0.080, 800}, {0.130, 1300}, {0.140, 1400},
    };
    for (const auto& [at, bytes] : calls) {
        log.now = at;
        log.bridge.moved(0, bytes);
    }
    log.now = 0.150;
    log.bridge.ended(0, 2000);
    log.bridge.started(1, "b.bin");
    log.bridge.moved(1, 1000);
    log.bridge.ended(1, 1000);
    std::vector<std::int64_t> seen;
    for (const Emitted& update : log.emitted) {
        EXPECT_EQ(update.activity, Activity::running);
        EXPECT_EQ(update.progress.fileCount, 2);
        EXPECT_EQ(update.progress.bytesTotal, 3000);
        seen.push_back(update.progress.bytesDone);
    }
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 700, 1400, 3000, 3000}));
    ASSERT_EQ(log.emitted.size(), 5u);
    EXPECT_TRUE(log.emitted.front().first);
    EXPECT_FALSE(log.emitted[1].first);
    EXPECT_EQ(log.emitted.back().progress.fileIndex, 2);
    EXPECT_TRUE(log.emitted.back().underWay.empty());
}

// Files under way at once: the card counts the bytes of all of them, names them in order, and stays at
// the first file not finished. A wake, and a change of waiting for files still coming, show at once; a file
// put back is no longer under way.
TEST(SendProgressBridgeTests, FilesUnderWayAtOnceAddUpAndAWakeOrAWaitShowsAtOnce) {
    BridgeLog log(4, 1000);
    log.bridge.started(0, "a.bin");
    log.bridge.waking(0);
    log.bridge.waking(0);
    log.now = 1;
    log.bridge.started(1, "b.bin");
    log.now = 2;
    log.bridge.started(2, "c.bin");
    log.bridge.moved(1, 300);
    log.now = 3;
    log.bridge.moved(0, 100);
    log.now = 4;
    log.bridge.ended(1, 300);
    log.bridge.putBack(2);
    log.now = 5;
    log.bridge.ended(0, 100);
    log.bridge.waitingForFiles(true);
    log.bridge.waitingForFiles(true);
    log.bridge.waitingForFiles(false);
    const std::vector<std::string> all{"a.bin", "b.bin", "c.bin"};
    const std::vector<std::string> twoLeft{"a.bin", "c.bin"};
    const std::vector<std::string> none;
    EXPECT_EQ(log.emitted, (std::vector<Emitted>{
                               {true, Activity::running, {1, 4, 0, 1000}, {"a.bin"}},
                               {false, Activity::waking, {1, 4, 0, 1000}, {"a.bin"}},
                               {false, Activity::waking, {1, 4, 0, 1000}, {"a.bin"}},
                               {false, Activity::running, {1, 4, 0, 1000}, {"a.bin", "b.bin"}},
                               {false, Activity::running, {1, 4, 0, 1000}, all},
                               {false, Activity::running, {1, 4, 400, 1000}, all},
                               {false, Activity::running, {2, 4, 400, 1000}, twoLeft},
                               {false, Activity::running, {3, 4, 400, 1000}, none},
                               {false, Activity::waiting, {3, 4, 400, 1000}, none},
                               {false, Activity::running, {3, 4, 400, 1000}, none},
                           }));
}

class SendQueueTests : public ::testing::Test, protected testing::SendingHome {
protected:
    // Makes every job end at once, before any connection: the key cannot be loaded.
    void breakTheKey() {
        testing::writeFile(appState->keyVault().filePath(), Bytes(7, 1));  // not a key; the vault never replaces it
    }

    void send(const fs::path& file, const std::string& phone, SendQueue::Owner& owner, QObject* context) {
        queue.enqueue({.files = std::make_shared<BatchFiles>(std::vector{file}),
                       .phones = {testing::phone(phone + "-key", 0, phone, unreachable)},
                       .earlier = false,
                       .keep = {}},
                      context, owner);
    }

    // Phones on loopback port 1, where nothing listens.
    const testing::PhoneDetails unreachable{.ip = "127.0.0.1", .port = 1};
};

// An owner that notes what it hears, under its own name, and ends each job's card as failed with its name.
class NotingOwner : public QObject, public SendQueue::Owner {
public:
    NotingOwner(std::string name, std::vector<std::string>& heard) : name_(std::move(name)), heard_(heard) {}

    void fileSent(const fs::path& file, std::int64_t, const PeerRecord&) override {
        heard_.push_back(name_ + " sent " + file.filename().string());
    }
    std::optional<Phase> finished(const SendJob::Outcome& outcome) override {
        heard_.push_back(name_ + " ended for " + outcome.lastFailure->name);
        if (then) std::exchange(then, nullptr)();
        return Phase::failed(name_, outcome.lastFailure->name);
    }
    std::function<void()> retry(const SendJob::Outcome&) override { return again; }

    std::function<void()> then;   // run once, when the next job's end is heard
    std::function<void()> again;  // what Try Again does, if anything

private:
    std::string name_;
    std::vector<std::string>& heard_;
};

std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::ranges::sort(texts);
    return texts;
}

TEST_F(SendQueueTests, ASendWithoutFilesOrPhonesIsRefusedAndChangesNothingAndOnlyTheUserPutsAFinishedCardAway) {
    breakTheKey();
    const fs::path file = home.home.root() / "a.txt";
    const std::vector phone{testing::phone("Pixel-key", 0, "Pixel", unreachable)};
    ASSERT_TRUE(popoverSends.send({file}, phone));
    ASSERT_TRUE(testing::waitUntil([this] { return !queue.isBusy(); }));
    const Phase failed = queue.phase().value();
    ASSERT_EQ(failed.kind, Phase::Case::failed);

    EXPECT_FALSE(popoverSends.send({}, phone));
    EXPECT_FALSE(popoverSends.send({file}, {}));
    EXPECT_EQ(queue.phase().value(), failed);
    EXPECT_FALSE(queue.isBusy());

    queue.acknowledge();
    queue.acknowledge();
    EXPECT_EQ(phases, (std::vector<Phase>{failed, Phase::idle()})) << "an idle card is left as it is";
}

TEST_F(SendQueueTests, AKeyThatCannotBeLoadedFailsThePopoversSendWithoutAFailureReport) {
    breakTheKey();
    EXPECT_TRUE(popoverSends.send({home.home.root() / "a.txt"}, {testing::phone("Pixel-key", 0, "Pixel", unreachable),
                                                                 testing::phone("Tab-key", 0, "Tab", unreachable)}));
    EXPECT_TRUE(queue.isBusy()) << "an accepted send is busy before its first card";
    ASSERT_TRUE(testing::waitUntil([this] { return !queue.isBusy(); }));
    EXPECT_EQ(phases, std::vector<Phase>{Phase::failed("This computer's key couldn't be loaded.", "Pixel")});
    testing::settle();
    EXPECT_TRUE(notifier.calls.empty());
}

// Whoever queues them, jobs start at once and each ends as its owner says; what an owner queues while it
// hears of its job's end starts too. While no send shows on the card, each end does.
TEST_F(SendQueueTests, JobsStartAtOnceAndEachEndsAsItsOwnerSays) {
    breakTheKey();
    std::vector<std::string> heard;
    NotingOwner popover("popover", heard);
    NotingOwner outbox("outbox", heard);
    const fs::path file = home.home.root() / "a.txt";
    outbox.then = [&] { send(file, "Watch", outbox, &outbox); };

    send(file, "Pixel", popover, &popover);
    send(file, "Tab", outbox, &outbox);
    send(file, "Phone", popover, &popover);
    EXPECT_EQ(queue.sendsWaiting().value(), 3) << "nothing shows yet: each is counted";
    ASSERT_TRUE(testing::waitUntil([&] { return heard.size() == 4 && !queue.isBusy(); }));
    EXPECT_EQ(sorted(heard), (std::vector<std::string>{"outbox ended for Tab", "outbox ended for Watch",
                                                       "popover ended for Phone", "popover ended for Pixel"}));
    std::vector<std::string> shown;
    for (const Phase& phase : phases) shown.push_back(phase.message + " for " + phase.peerName);
    EXPECT_EQ(sorted(shown), (std::vector<std::string>{"outbox for Tab", "outbox for Watch", "popover for Phone",
                                                       "popover for Pixel"}));
    EXPECT_EQ(queue.sendsWaiting().value(), 0);
}

TEST_F(SendQueueTests, AJobWhoseOwnerIsGoneEndsIdleWithoutTellingIt) {
    breakTheKey();
    std::vector<std::string> heard;
    NotingOwner staying("staying", heard);
    auto going = std::make_unique<NotingOwner>("going", heard);
    auto gone = std::make_unique<NotingOwner>("gone", heard);
    const fs::path file = home.home.root() / "a.txt";

    send(file, "Pixel", *going, going.get());
    send(file, "Pixel", *gone, gone.get());
    send(file, "Pixel", staying, &staying);
    going.reset();
    gone.reset();
    ASSERT_TRUE(testing::waitUntil([&] { return !queue.isBusy(); }));
    EXPECT_EQ(heard, std::vector<std::string>{"staying ended for Pixel"});
    EXPECT_EQ(std::ranges::count(phases, Phase::idle()), 2);
    EXPECT_EQ(std::ranges::count(phases, Phase::failed("staying", "Pixel")), 1);
    EXPECT_EQ(phases.size(), 3u);
}

// Try Again is offered by a failure whose owner can send again, and runs that once, the card turning idle
// first; a failure without one, or a card put away, offers nothing to run.
TEST_F(SendQueueTests, TryAgainRunsTheOwnersRetryOnceAndOnlyForTheFailureShown) {
    breakTheKey();
    std::vector<std::string> heard;
    int tries = 0;
    NotingOwner owner("popover", heard);
    const auto again = [&] {
        EXPECT_EQ(queue.phase().value(), Phase::idle()) << "the card is put away before the send goes again";
        ++tries;
    };
    const fs::path file = home.home.root() / "a.txt";
    struct Case {
        const char* what;
        bool hasRetry;
        bool acknowledgedFirst;
        int tries;
    };
    const Case cases[] = {
        {"a retry", true, false, 1},
        {"no retry", false, false, 0},
        {"put away first", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tries = 0;
        owner.again = c.hasRetry ? std::function<void()>(again) : nullptr;
        send(file, "Pixel", owner, &owner);
        ASSERT_TRUE(testing::waitUntil([&] { return !queue.isBusy(); }));
        EXPECT_EQ(queue.phase().value(), Phase::failed("popover", "Pixel", c.hasRetry));
        if (c.acknowledgedFirst) queue.acknowledge();
        queue.retry();
        queue.retry();
        EXPECT_EQ(tries, c.tries);
        EXPECT_EQ(queue.phase().value(), c.hasRetry ? Phase::idle() : Phase::failed("popover", "Pixel"));
        queue.acknowledge();
    }
}

}  // namespace
}  // namespace fernlatch::menu
