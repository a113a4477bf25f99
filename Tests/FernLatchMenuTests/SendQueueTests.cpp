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
    bool waking;
    Progress progress;
    bool operator==(const Emitted&) const = default;
};

TEST(SendProgressBridgeTests, LetsOneUpdateThroughEveryFifteenthOfASecondAndAlwaysTheFirstAndTheLast) {
    const Progress atStart{2, 3, 1000, 9000};
    std::vector<Emitted> emitted;
    double now = 0;
    SendProgressBridge bridge(
        1000, atStart,
        [&](bool waking, const Progress& progress) {
            emitted.push_back({waking, progress});
        },
        [&] { return now; });

    // Calls 10 ms apart: the first passes (even at uptime 0), then one once 1/15 s has gone by since the
    // last one let through; the call that reaches the end of the file passes however soon it comes.
    const std::vector<std::pair<double, std::int64_t>> calls{
        {0.000, 0},   {0.010, 100},  {0.020, 200},  {0.060, 600},  {0.070, 700},
        {0.080, 800}, {0.130, 1300}, {0.140, 1400}, {0.150, 2000}, {0.160, 2000},
    };
    for (const auto& [at, bytes] : calls) {
        now = at;
        bridge.onProgress(bytes, 2000);
    }
    const std::vector<std::int64_t> expected{1000, 1700, 2400, 3000, 3000};
    std::vector<std::int64_t> seen;
    for (const Emitted& update : emitted) {
        EXPECT_FALSE(update.waking);
        EXPECT_EQ(update.progress.fileIndex, 2);
        EXPECT_EQ(update.progress.fileCount, 3);
        EXPECT_EQ(update.progress.bytesTotal, 9000);
        seen.push_back(update.progress.bytesDone);
    }
    EXPECT_EQ(seen, expected);
}

TEST(SendProgressBridgeTests, AWakeShowsAtOnceWithTheFilesStartAndLeavesTheRateLimitAlone) {
    const Progress atStart{1, 1, 0, 500};
    std::vector<Emitted> emitted;
    double now = 5;
    SendProgressBridge bridge(
        0, atStart,
        [&](bool waking, const Progress& progress) {
            emitted.push_back({waking, progress});
        },
        [&] { return now; });
    bridge.onWaking();
    bridge.onWaking();
    bridge.onProgress(0, 500);  // still the first progress call: it passes
    EXPECT_EQ(emitted, (std::vector<Emitted>{{true, atStart}, {true, atStart}, {false, atStart}}));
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

TEST_F(SendQueueTests, ASendWithoutFilesOrPhonesIsRefusedAndChangesNothing) {
    queue.phase = Phase::done(1, 10, 0.5, "Pixel");
    EXPECT_FALSE(queue.send({}, {testing::phone("Pixel-key", 0, "Pixel", unreachable)}));
    EXPECT_FALSE(queue.send({home.home.root() / "a.txt"}, {}));
    EXPECT_EQ(queue.phase.value(), Phase::done(1, 10, 0.5, "Pixel"));
    EXPECT_FALSE(queue.isBusy());
}

TEST_F(SendQueueTests, AKeyThatCannotBeLoadedFailsThePopoversSendWithoutAFailureReport) {
    breakTheKey();
    EXPECT_TRUE(queue.send({home.home.root() / "a.txt"}, {testing::phone("Pixel-key", 0, "Pixel", unreachable),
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

}  // namespace
}  // namespace fernlatch::menu
