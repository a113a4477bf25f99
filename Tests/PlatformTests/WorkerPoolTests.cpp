#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Platform/WorkerPool.h"
#include "Support/Waiting.h"

namespace fernlatch::platform {
namespace {

using namespace std::chrono_literals;

// Steps that wait inside until the gate opens, counting those inside and those done.
class Gate {
public:
    std::function<void()> step() {
        return [this] {
            std::unique_lock lock(mutex_);
            ++inside_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
            --inside_;
            ++done_;
            changed_.notify_all();
        };
    }

    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    template <class Ready>
    bool waitUntil(Ready ready) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, testing::waitLimit, [&] { return ready(inside_, done_); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    int done_ = 0;
    bool open_ = false;
};

TEST(WorkerPoolTest, StepsBeyondTheThreadLimitWaitTheirTurnAndIdleThreadsEnd) {
    WorkerPool pool(3, 50ms);
    Gate gate;
    for (int i = 0; i < 10; ++i) pool.post(gate.step());
    ASSERT_TRUE(gate.waitUntil([](int inside, int) { return inside == 3; }));
    EXPECT_EQ(pool.threads(), 3u);

    gate.open();
    EXPECT_TRUE(gate.waitUntil([](int, int done) { return done == 10; }));
    EXPECT_TRUE(testing::pollUntil([&] { return pool.threads() == 0; })) << "idle threads stayed";

    // A pool whose threads have ended takes steps again.
    Gate later;
    later.open();
    pool.post(later.step());
    EXPECT_TRUE(later.waitUntil([](int, int done) { return done == 1; }));
}

// Whether no step of `lane` is in progress, waiting until then.
bool laneBecomesIdle(const WorkerPool& pool, WorkerPool::Lane lane) {
    return testing::pollUntil([&] { return pool.longestStep(lane) == std::chrono::steady_clock::duration::zero(); });
}

// The receive folder's steps stuck on a disk that hangs hold only their lane's threads; more of them wait
// without a thread up to the lane's bound, beyond it they are refused, and the general lane goes on. The
// lane's oldest step in progress tells how long the disk has not moved.
TEST(WorkerPoolTest, AStuckLaneHoldsItsOwnThreadsAndBoundAndNothingElse) {
    constexpr auto folder = WorkerPool::Lane::receiveFolder;
    WorkerPool pool(8, 60s, 2, 3);
    EXPECT_EQ(pool.longestStep(folder), std::chrono::steady_clock::duration::zero());
    Gate stuck;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(pool.tryPost(stuck.step(), folder));
    EXPECT_FALSE(pool.tryPost(stuck.step(), folder)) << "2 in their step and 3 waiting is the bound";
    ASSERT_TRUE(stuck.waitUntil([](int inside, int) { return inside == 2; }));
    const auto stuckFor = pool.longestStep(folder);
    EXPECT_GT(stuckFor, std::chrono::steady_clock::duration::zero());

    Gate general;
    general.open();
    for (int i = 0; i < 20; ++i) pool.post(general.step());
    EXPECT_TRUE(general.waitUntil([](int, int done) { return done == 20; }));
    EXPECT_LE(pool.threads(), 8u + 2u);
    EXPECT_TRUE(stuck.waitUntil([](int inside, int done) { return inside == 2 && done == 0; }));
    EXPECT_GE(pool.longestStep(folder), stuckFor) << "the steps that ended were not the stuck lane's";
    EXPECT_TRUE(laneBecomesIdle(pool, WorkerPool::Lane::general));

    stuck.open();
    EXPECT_TRUE(stuck.waitUntil([](int, int done) { return done == 5; }));
    EXPECT_TRUE(laneBecomesIdle(pool, folder));
    EXPECT_TRUE(pool.tryPost(stuck.step(), folder));
    EXPECT_TRUE(stuck.waitUntil([](int, int done) { return done == 6; }));
}

TEST(WorkerPoolTest, AShutDownWaitsForAStuckStepOnlyAsLongAsItsPatience) {
    Gate gate;
    {
        WorkerPool pool(2, 60s);
        pool.post(gate.step());
        pool.post(gate.step());
        pool.post(gate.step());  // waits for a thread, and is dropped
        ASSERT_TRUE(gate.waitUntil([](int inside, int) { return inside == 2; }));
        EXPECT_FALSE(pool.shutDown(20ms));
        pool.post(gate.step());  // after the shut-down: never runs
        gate.open();
        EXPECT_TRUE(testing::pollUntil([&] { return pool.threads() == 0; }));
        EXPECT_TRUE(pool.shutDown(0ms));
    }
    EXPECT_TRUE(gate.waitUntil([](int, int done) { return done == 2; }));
}

}  // namespace
}  // namespace fernlatch::platform
