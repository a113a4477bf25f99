#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Platform/CoreRuntime.h"
#include "Platform/WorkerStage.h"
#include "Support/Waiting.h"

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

// A step that never ends until the test says so, as a read on a disk that stopped answering, on items that
// own what they hold (a stand-in for a chunk's buffer).
struct HangingStep {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int entered = 0;

    void operator()(std::shared_ptr<int>&) {
        std::unique_lock lock(mutex);
        ++entered;
        changed.wait(lock, [this] { return released; });
    }
    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    int enteredSoFar() {
        const std::lock_guard lock(mutex);
        return entered;
    }
};

using OwningStage = WorkerStage<std::shared_ptr<int>>;

// Waits for the oldest item until `deadline`; the stage goes with the coroutine.
asio::awaitable<bool> takeOrLeave(std::unique_ptr<OwningStage> stage, std::chrono::steady_clock::time_point deadline) {
    co_return (co_await stage->takeBefore(deadline)).has_value();
}

// A step that owns what it touches may be left in an item that does not end: the wait for it ends at its
// deadline or at once on a cancellation, and the coroutine goes on without it while the step is still in
// its item. Once the item ends, the step takes no further one and lets go of what the stage held.
TEST(WorkerStageTest, AnOwningStepLeftInAnItemEndsItAloneAndTakesNoOther) {
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "at the deadline");
        auto hanging = std::make_shared<HangingStep>();
        auto stage = std::make_unique<OwningStage>([hanging](std::shared_ptr<int>& item) { (*hanging)(item); }, kDepth,
                                                   WorkerPool::Lane::general, StepOwnership::owns);
        std::vector<std::weak_ptr<int>> items;
        for (int i = 0; i < 2; ++i) {
            auto item = std::make_shared<int>(i);
            items.push_back(item);
            stage->hand(std::move(item));
        }
        ASSERT_TRUE(testing::pollUntil([&] { return hanging->enteredSoFar() == 1; }));
        const auto deadline =
            cancelled ? std::chrono::steady_clock::time_point::max() : std::chrono::steady_clock::now() + 50ms;
        asio::cancellation_signal cancel;
        const CoreRuntime::Strand strand = CoreRuntime::shared().makeStrand();
        std::future<bool> waiting = asio::co_spawn(strand, takeOrLeave(std::move(stage), deadline),
                                                   asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
        if (cancelled) {
            asio::post(strand, [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
            try {
                waiting.get();
                ADD_FAILURE() << "the cancelled wait gave an item";
            } catch (const std::system_error& error) {
                EXPECT_EQ(error.code(), asio::error::operation_aborted);
            }
        } else {
            EXPECT_FALSE(waiting.get()) << "the wait outlasted its deadline with the item";
        }
        EXPECT_FALSE(items.at(0).expired()) << "the item in the step went from under it";
        hanging->release();
        EXPECT_TRUE(testing::pollUntil([&] { return items.at(0).expired() && items.at(1).expired(); }))
            << "the step kept the items";
        EXPECT_EQ(hanging->enteredSoFar(), 1) << "the step took an item after the stage went";
    }
}

}  // namespace
}  // namespace fernlatch::platform
