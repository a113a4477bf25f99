// The send queue without a phone: the progress bridge's rate limit, what a send refuses, and the order in
// which jobs of several owners run and end on the card.
#include <gtest/gtest.h>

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
using testing::RecordingNotifier;

struct Emitted {
    bool first;
    bool waking;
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
              [this](bool first, bool waking, const Progress& progress, const std::vector<std::string>& underWay) {
                  emitted.push_back({first, waking, progress, underWay});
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
        EXPECT_FALSE(update.waking);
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
// the first file not finished.
TEST(SendProgressBridgeTests, FilesUnderWayAtOnceAddUpAndAWakeShowsAtOnce) {
    BridgeLog log(3, 900);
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
    const std::vector<std::string> all{"a.bin", "b.bin", "c.bin"};
    const std::vector<std::string> twoLeft{"a.bin", "c.bin"};
    EXPECT_EQ(log.emitted, (std::vector<Emitted>{
                               {true, false, {1, 3, 0, 900}, {"a.bin"}},
                               {false, true, {1, 3, 0, 900}, {"a.bin"}},
                               {false, true, {1, 3, 0, 900}, {"a.bin"}},
                               {false, false, {1, 3, 0, 900}, {"a.bin", "b.bin"}},
                               {false, false, {1, 3, 0, 900}, all},
                               {false, false, {1, 3, 400, 900}, all},
                               {false, false, {2, 3, 400, 900}, twoLeft},
                           }));
}

class SendQueueTests : public ::testing::Test, protected testing::SendingHome {
protected:
    // Makes every job end at once, before any connection: the key cannot be loaded.
    void breakTheKey() {
        testing::writeFile(appState->keyVault().filePath(), Bytes(7, 1));  // not a key; the vault never replaces it
    }
};

// Phones on loopback port 1, where nothing listens.
const testing::PhoneDetails unreachable{.ip = "127.0.0.1", .port = 1};

// An owner that notes what it hears, under its own name, and ends each job's card as failed with its name.
class NotingOwner : public QObject, public SendQueue::Owner {
public:
    NotingOwner(std::string name, std::vector<std::string>& heard) : name_(std::move(name)), heard_(heard) {}

    void fileSent(const fs::path& file, std::int64_t, const PeerRecord&) override {
        heard_.push_back(name_ + " sent " + file.filename().string());
    }
    Phase finished(const SendJob::Outcome& outcome) override {
        heard_.push_back(name_ + " ended for " + outcome.lastFailure->name);
        if (then) std::exchange(then, nullptr)();
        return Phase::failed(name_, outcome.lastFailure->name);
    }

    std::function<void()> then;  // run once, when the next job's end is heard

private:
    std::string name_;
    std::vector<std::string>& heard_;
};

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

// Whoever queues them, jobs run one at a time in the order they came; each ends on the card as its owner
// says, and what an owner queues while it hears of its job's end waits behind those already waiting.
TEST_F(SendQueueTests, JobsRunOneAfterTheOtherInTheOrderTheyCameAndEachEndsAsItsOwnerSays) {
    breakTheKey();
    std::vector<std::string> heard;
    NotingOwner popover("popover", heard);
    NotingOwner outbox("outbox", heard);
    const fs::path file = home.home.root() / "a.txt";
    const auto to = [](const std::string& name) {
        return std::vector{testing::phone(name + "-key", 0, name, unreachable)};
    };
    outbox.then = [&] { queue.enqueue({file}, to("Watch"), &outbox, outbox); };

    queue.enqueue({file}, to("Pixel"), &popover, popover);
    queue.enqueue({file}, to("Tab"), &outbox, outbox);
    queue.enqueue({file}, to("Phone"), &popover, popover);
    ASSERT_TRUE(testing::waitUntil([&] { return heard.size() == 4 && !queue.isBusy(); }));
    EXPECT_EQ(heard, (std::vector<std::string>{"popover ended for Pixel", "outbox ended for Tab",
                                               "popover ended for Phone", "outbox ended for Watch"}));
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::failed("popover", "Pixel"), Phase::failed("outbox", "Tab"),
                                          Phase::failed("popover", "Phone"), Phase::failed("outbox", "Watch")}));
}

TEST_F(SendQueueTests, AJobWhoseOwnerIsGoneIsDroppedOrEndsIdleWithoutTellingIt) {
    breakTheKey();
    std::vector<std::string> heard;
    NotingOwner staying("staying", heard);
    auto running = std::make_unique<NotingOwner>("running", heard);
    auto waiting = std::make_unique<NotingOwner>("waiting", heard);
    const fs::path file = home.home.root() / "a.txt";
    const std::vector phone{testing::phone("Pixel-key", 0, "Pixel", unreachable)};

    queue.enqueue({file}, phone, running.get(), *running);
    queue.enqueue({file}, phone, waiting.get(), *waiting);
    queue.enqueue({file}, phone, &staying, staying);
    running.reset();
    waiting.reset();
    ASSERT_TRUE(testing::waitUntil([&] { return !queue.isBusy(); }));
    EXPECT_EQ(heard, std::vector<std::string>{"staying ended for Pixel"});
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::idle(), Phase::failed("staying", "Pixel")}));
}

// What waits is counted from the moment it is queued until it starts, which is right after the card
// showed the end of the job before it.
TEST_F(SendQueueTests, TheJobsWaitingBehindTheRunningOneAreCountedUntilEachStarts) {
    breakTheKey();
    std::vector<std::string> heard;
    NotingOwner owner("owner", heard);
    std::vector<std::string> card;
    Subscription endWatch =
        queue.phase().subscribeToChanges([&](const Phase& phase) { card.push_back(phase.peerName + " ended"); });
    Subscription waitWatch =
        queue.sendsWaiting().subscribeToChanges([&](int count) { card.push_back(std::to_string(count) + " wait"); });
    const fs::path file = home.home.root() / "a.txt";

    for (const std::string name : {"Pixel", "Tab", "Watch"}) {
        queue.enqueue({file}, {testing::phone(name + "-key", 0, name, unreachable)}, &owner, owner);
    }
    EXPECT_EQ(queue.sendsWaiting().value(), 2);
    ASSERT_TRUE(testing::waitUntil([&] { return heard.size() == 3 && !queue.isBusy(); }));
    EXPECT_EQ(card, (std::vector<std::string>{"1 wait", "2 wait", "Pixel ended", "1 wait", "Tab ended", "0 wait",
                                              "Watch ended"}));
}

}  // namespace
}  // namespace fernlatch::menu
