// The send controller without a phone: the progress bridge's rate limit, what a send refuses, and how a
// mirrored outbox send shows in the phase.
#include <gtest/gtest.h>

#include <vector>

#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/SendController.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "FernLatchMenuTests/ServiceTesting.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;
using Phase = SendController::Phase;
using Progress = SendController::Progress;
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

class SendControllerTests : public ::testing::Test, protected testing::SendingHome {};

// Phones on loopback port 1, where nothing listens.
const testing::PhoneDetails unreachable{.ip = "127.0.0.1", .port = 1};

TEST_F(SendControllerTests, ASendWithoutFilesOrPhonesIsRefusedAndChangesNothing) {
    sender.phase = Phase::done(1, 10, 0.5, "Pixel");
    EXPECT_FALSE(sender.send({}, {testing::phone("Pixel-key", 0, "Pixel", unreachable)}));
    EXPECT_FALSE(sender.send({home.home.root() / "a.txt"}, {}));
    EXPECT_EQ(sender.phase.value(), Phase::done(1, 10, 0.5, "Pixel"));
    EXPECT_FALSE(sender.isBusy());
}

TEST_F(SendControllerTests, AKeyThatCannotBeLoadedFailsTheSendWithoutAFailureReport) {
    const fs::path key = appState->keyVault().filePath();
    testing::writeFile(key, Bytes(7, 1));  // not a key: the vault refuses it and never replaces it

    EXPECT_TRUE(sender.send({home.home.root() / "a.txt"}, {testing::phone("Pixel-key", 0, "Pixel", unreachable),
                                                           testing::phone("Tab-key", 0, "Tab", unreachable)}));
    ASSERT_TRUE(testing::waitUntil([this] { return !sender.isBusy(); }));
    EXPECT_EQ(phases, std::vector<Phase>{Phase::failed("This computer's key couldn't be loaded.", "Pixel")});
    testing::settle();
    EXPECT_TRUE(notifier.calls.empty());
}

TEST_F(SendControllerTests, AMirroredSendShowsWhileMirroringLastsAndNeverMovesBack) {
    ASSERT_TRUE(sender.mirrorStart());
    EXPECT_TRUE(sender.mirroring());
    sender.mirrorFileStarting("Pixel", {1, 2, 0, 300});
    EXPECT_EQ(sender.phase.value(), Phase::running("Pixel", {1, 2, 0, 300}));

    // A mirrored send is busy: neither the popover nor a second batch can start now.
    EXPECT_TRUE(sender.isBusy());
    EXPECT_FALSE(sender.send({home.home.root() / "a.txt"}, {testing::phone("Pixel-key", 0, "Pixel", unreachable)}));
    EXPECT_FALSE(sender.mirrorStart());

    sender.mirrorProgressed("Pixel", false, {1, 2, 100, 300});
    EXPECT_EQ(sender.phase.value(), Phase::running("Pixel", {1, 2, 100, 300}));

    // Another phone's file replaces the card; an update that would move its card back does not, nor
    // one of the phone no longer shown.
    sender.mirrorFileStarting("Tab", {2, 2, 100, 300});
    sender.mirrorProgressed("Tab", false, {2, 2, 300, 300});
    EXPECT_EQ(sender.phase.value(), Phase::running("Tab", {2, 2, 300, 300}));
    sender.mirrorProgressed("Tab", false, {1, 2, 0, 300});
    sender.mirrorProgressed("Pixel", true, {1, 2, 100, 300});
    EXPECT_EQ(sender.phase.value(), Phase::running("Tab", {2, 2, 300, 300}));

    sender.endMirroring(Phase::done(2, 300, 1.5, "Tab"));
    EXPECT_FALSE(sender.mirroring());
    EXPECT_FALSE(sender.isBusy());
    // Late updates of the ended batch change nothing; a second end neither.
    sender.mirrorProgressed("Tab", true, {2, 2, 300, 300});
    sender.mirrorFileStarting("Tab", {2, 2, 100, 300});
    sender.endMirroring(Phase::failed("late", "Tab"));
    EXPECT_EQ(sender.phase.value(), Phase::done(2, 300, 1.5, "Tab"));
}

TEST_F(SendControllerTests, AMirrorThatCouldNotStartLeavesThePhaseToThePopover) {
    sender.phase = Phase::running("Pixel", {1, 1, 5, 10});
    const auto before = sender.startedAt;
    EXPECT_FALSE(sender.mirrorStart());
    EXPECT_FALSE(sender.mirroring());
    EXPECT_EQ(sender.startedAt, before);
    sender.mirrorFileStarting("Tab", {1, 1, 0, 10});
    sender.mirrorProgressed("Pixel", true, {1, 1, 6, 10});
    EXPECT_EQ(sender.phase.value(), Phase::running("Pixel", {1, 1, 5, 10}));
}

}  // namespace
}  // namespace fernlatch::menu
