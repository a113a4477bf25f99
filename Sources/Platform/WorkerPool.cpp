#include "Platform/WorkerPool.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace fernlatch::platform {

namespace {

// One lane's queue and its steps in progress; guarded by the pool's mutex.
struct LaneQueue {
    std::size_t maxRunning;
    std::size_t maxWaiting;
    std::deque<std::function<void()>> steps{};
    std::size_t running = 0;
    // When each step in progress started, the oldest first.
    std::list<std::chrono::steady_clock::time_point> started{};

    // Steps a thread may take now.
    std::size_t ready() const { return std::min(steps.size(), maxRunning - running); }
};

}  // namespace

// Shared with every thread, so that a thread left in a step by shutDown() never outlives what it uses.
struct WorkerPool::State {
    State(std::size_t maxThreads, std::chrono::milliseconds idleLimit, std::size_t folderThreads,
          std::size_t folderWaiting)
        : idleEnd(idleLimit), lanes{LaneQueue{maxThreads, std::numeric_limits<std::size_t>::max()},
                                    LaneQueue{folderThreads, folderWaiting}} {}

    const std::chrono::milliseconds idleEnd;
    std::mutex mutex;
    std::condition_variable posted;
    std::condition_variable ended;   // a thread ended
    std::array<LaneQueue, 2> lanes;  // by Lane; guarded by mutex
    std::size_t threads = 0;         // guarded by mutex
    std::size_t idle = 0;            // threads waiting for a step; guarded by mutex
    std::size_t starting = 0;        // threads made that have not yet looked for a step; guarded by mutex
    bool ending = false;             // guarded by mutex

    LaneQueue& lane(Lane which) { return lanes[static_cast<std::size_t>(which)]; }

    // Under mutex.
    std::size_t ready() const {
        std::size_t count = 0;
        for (const LaneQueue& queue : lanes) count += queue.ready();
        return count;
    }

    // Under mutex: the lane of the next step a thread may take, general first.
    std::optional<std::size_t> nextLane() const {
        for (std::size_t index = 0; index < lanes.size(); ++index) {
            if (lanes[index].ready() > 0) return index;
        }
        return std::nullopt;
    }

    void clear() {
        for (LaneQueue& queue : lanes) queue.steps.clear();
    }
};

namespace {

void serve(const std::shared_ptr<WorkerPool::State>& state) {
    std::unique_lock lock(state->mutex);
    --state->starting;
    for (;;) {
        ++state->idle;
        const bool woken = state->posted.wait_for(lock, state->idleEnd,
                                                  [&] { return state->ending || state->nextLane().has_value(); });
        --state->idle;
        if (state->ending || !woken) break;
        LaneQueue& lane = state->lanes[*state->nextLane()];
        const auto startedAt = lane.started.insert(lane.started.end(), std::chrono::steady_clock::now());
        {
            const std::function<void()> step = std::move(lane.steps.front());
            lane.steps.pop_front();
            ++lane.running;
            lock.unlock();
            step();
        }
        lock.lock();
        // A step of the lane that waited for this one to end is taken by this thread, which looks again.
        --lane.running;
        lane.started.erase(startedAt);
    }
    --state->threads;
    state->ended.notify_all();
}

// Queues `step` in `queue` under the held lock, and lets go of it. The step gets a thread of its own when
// the steps ready to run outnumber the threads that are idle or about to look for one; else an idle thread
// is woken, once the lock is let go, so that it does not wake only to wait for the lock.
void enqueue(std::unique_lock<std::mutex> lock, const std::shared_ptr<WorkerPool::State>& state, LaneQueue& queue,
             std::function<void()> step) {
    queue.steps.push_back(std::move(step));
    if (state->ready() > state->idle + state->starting) {
        ++state->threads;
        ++state->starting;
        std::thread([state] { serve(state); }).detach();
        return;
    }
    lock.unlock();
    state->posted.notify_one();
}

}  // namespace

WorkerPool::WorkerPool(std::size_t maxThreads, std::chrono::milliseconds idleEnd, std::size_t folderThreads,
                       std::size_t folderWaiting)
    : state_(std::make_shared<State>(maxThreads, idleEnd, folderThreads, folderWaiting)) {}

WorkerPool::~WorkerPool() {
    std::unique_lock lock(state_->mutex);
    state_->ending = true;
    state_->clear();
    state_->posted.notify_all();
    state_->ended.wait(lock, [this] { return state_->threads == 0; });
}

void WorkerPool::post(std::function<void()> step, Lane lane) {
    std::unique_lock lock(state_->mutex);
    if (state_->ending) return;
    enqueue(std::move(lock), state_, state_->lane(lane), std::move(step));
}

bool WorkerPool::tryPost(std::function<void()> step, Lane lane) {
    std::unique_lock lock(state_->mutex);
    LaneQueue& queue = state_->lane(lane);
    // Steps the lane may still start now do not wait for one of its steps to end.
    if (state_->ending || queue.steps.size() >= queue.maxWaiting + (queue.maxRunning - queue.running)) return false;
    enqueue(std::move(lock), state_, queue, std::move(step));
    return true;
}

bool WorkerPool::shutDown(std::chrono::milliseconds patience) {
    std::unique_lock lock(state_->mutex);
    state_->ending = true;
    state_->clear();
    state_->posted.notify_all();
    return state_->ended.wait_for(lock, patience, [this] { return state_->threads == 0; });
}

std::size_t WorkerPool::threads() const {
    const std::lock_guard lock(state_->mutex);
    return state_->threads;
}

std::chrono::steady_clock::duration WorkerPool::longestStep(Lane lane) const {
    const std::lock_guard lock(state_->mutex);
    const auto& started = state_->lane(lane).started;
    if (started.empty()) return {};
    return std::chrono::steady_clock::now() - started.front();
}

}  // namespace fernlatch::platform
