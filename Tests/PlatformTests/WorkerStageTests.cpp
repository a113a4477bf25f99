#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/CoreRuntime.h"
#include "Platform/WorkerStage.h"

namespace fernlatch::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kDepth = 4;

template <class T>
T runOnRuntime(WorkerStage<int>& stage, asio::awaitable<T> body) {
    return CoreRuntime::shared().spawn(stage.run(std::move(body))).get();
}

// Keeps `kDepth` items with the stage while `count` go through it, as a transfer's connection does, and
// returns them as they came back.
asio::awaitable<std::vector<int>> cycle(WorkerStage<int>& stage, int count) {
    std::vector<int> back;
    int next = 0;
    for (; next < static_cast<int>(kDepth); ++next) stage.hand(next);
    while (stage.outstanding() > 0) {
        back.push_back(co_await stage.take());
        if (next < count) stage.hand(next++);
    }
    co_return back;
}

// The same until the stage fails.
asio::awaitable<int> cycleForever(WorkerStage<int>& stage, std::vector<int>& back) {
    int next = 0;
    for (; next < static_cast<int>(kDepth); ++next) stage.hand(next);
    for (;;) {
        back.push_back(co_await stage.take());
        stage.hand(next++);
    }
}

asio::awaitable<int> handThreeAndFail(WorkerStage<int>& stage) {
    co_await asio::this_coro::executor;
    for (int i = 0; i < 3; ++i) stage.hand(i);
    throw std::runtime_error("connection lost");
}

TEST(WorkerStageTest, ItemsComeBackProcessedInTheOrderHandedOverWhileTheStepRunsBeside) {
    std::vector<int> seen;
    std::atomic<bool> stepOnCallerThread = false;
    const auto caller = std::this_thread::get_id();
    WorkerStage<int> stage(
        [&](int& item) {
            seen.push_back(item);
            if (std::this_thread::get_id() == caller) stepOnCallerThread = true;
            item *= 10;
        },
        kDepth);

    const std::vector<int> back = runOnRuntime(stage, cycle(stage, 100));

    ASSERT_EQ(back.size(), 100u);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i], i);
        EXPECT_EQ(back[i], i * 10);
    }
    EXPECT_FALSE(stepOnCallerThread);
}

// A failing step ends the stage where it failed: what was processed before still comes back, the failure
// comes next, and no later item reaches the step.
TEST(WorkerStageTest, AFailingStepHandsBackWhatItDidThenItsFailureAndTakesNothingMore) {
    std::vector<int> seen;
    WorkerStage<int> stage(
        [&](int& item) {
            seen.push_back(item);
            if (item == 5) throw std::runtime_error("disk full");
        },
        kDepth);
    std::vector<int> back;

    try {
        runOnRuntime(stage, cycleForever(stage, back));
        FAIL() << "the step's failure did not reach the coroutine";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk full");
    }
    EXPECT_EQ(back, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// However the coroutine ends, run() returns only once the step has processed everything handed over: the
// items and the stage may go right after.
TEST(WorkerStageTest, RunWaitsForEveryItemHandedOverWhenTheCoroutineFails) {
    std::atomic<int> processed = 0;
    WorkerStage<int> stage(
        [&](int&) {
            std::this_thread::sleep_for(20ms);
            ++processed;
        },
        kDepth);
    try {
        runOnRuntime(stage, handThreeAndFail(stage));
        FAIL() << "the coroutine's failure was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "connection lost");
    }
    EXPECT_EQ(processed, 3);
}

// Hands `count` items over and lands them with drainThen(), as a received file's writes and its finish.
asio::awaitable<std::string> handThenFinish(WorkerStage<int>& stage, int count, std::vector<std::string>& seen,
                                            bool lastFails) {
    for (int i = 0; i < count; ++i) stage.hand(i);
    const auto finish = [&seen, lastFails] {
        seen.emplace_back("last");
        if (lastFails) throw std::runtime_error("rename failed");
        return std::string("landed");
    };
    std::string result = co_await stage.drainThen(finish);
    EXPECT_EQ(stage.outstanding(), 0u);
    co_return result;
}

// drainThen() runs its step after every item handed over, whether the stage is still busy with them or has
// none; a failing item keeps it from running, and either failure reaches the coroutine.
TEST(WorkerStageTest, DrainThenRunsItsStepAfterEveryItemUnlessOneFailed) {
    struct Case {
        const char* name;
        int items;
        int failingItem;  // -1: none
        bool lastFails;
        std::vector<std::string> seen;
        const char* outcome;
    };
    const std::vector<Case> cases{
        {"after busy items", 3, -1, false, {"0", "1", "2", "last"}, "landed"},
        {"with no item", 0, -1, false, {"last"}, "landed"},
        {"an item failed", 3, 1, false, {"0", "1"}, "disk full"},
        {"the step failed", 2, -1, true, {"0", "1", "last"}, "rename failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> seen;
        WorkerStage<int> stage(
            [&](int& item) {
                std::this_thread::sleep_for(5ms);  // so that drainThen() mostly finds the stage busy
                seen.push_back(std::to_string(item));
                if (item == c.failingItem) throw std::runtime_error("disk full");
            },
            kDepth);
        std::string outcome;
        try {
            outcome = runOnRuntime(stage, handThenFinish(stage, c.items, seen, c.lastFails));
        } catch (const std::runtime_error& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(seen, c.seen);
    }
}

}  // namespace
}  // namespace fernlatch::platform
