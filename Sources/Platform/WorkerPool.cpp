#include "Platform/WorkerPool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace fernlatch::platform {

// Shared with every thread, so that a thread left in a step by shutDown() never outlives what it uses.
struct WorkerPool::State {
    State(std::size_t threadLimit, std::chrono::milliseconds idleLimit) : maxThreads(threadLimit), idleEnd(idleLimit) {}

    const std::size_t maxThreads;
    const std::chrono::milliseconds idleEnd;
    std::mutex mutex;
    std::condition_variable posted;
    std::condition_variable ended;            // a thread ended
    std::deque<std::function<void()>> steps;  // guarded by mutex
    std::size_t threads = 0;                  // guarded by mutex
    std::size_t idle = 0;                     // threads waiting for a step; guarded by mutex
    bool ending = false;                      // guarded by mutex
};

namespace {

void serve(const std::shared_ptr<WorkerPool::State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        ++state->idle;
        const bool woken =
            state->posted.wait_for(lock, state->idleEnd, [&] { return state->ending || !state->steps.empty(); });
        --state->idle;
        if (state->ending || !woken) break;
        {
            const std::function<void()> step = std::move(state->steps.front());
            state->steps.pop_front();
            lock.unlock();
            step();
        }
        lock.lock();
    }
    --state->threads;
    state->ended.notify_all();
}

}  // namespace

WorkerPool::WorkerPool(std::size_t maxThreads, std::chrono::milliseconds idleEnd)
    : state_(std::make_shared<State>(maxThreads, idleEnd)) {}

WorkerPool::~WorkerPool() {
    std::unique_lock lock(state_->mutex);
    state_->ending = true;
    state_->steps.clear();
    state_->posted.notify_all();
    state_->ended.wait(lock, [this] { return state_->threads == 0; });
}

void WorkerPool::post(std::function<void()> step) {
    const std::lock_guard lock(state_->mutex);
    if (state_->ending) return;
    state_->steps.push_back(std::move(step));
    // Steps already waiting have a claim on the idle threads; this one gets a thread of its own when they
    // are all claimed and the pool may grow, else it waits its turn.
    if (state_->steps.size() > state_->idle && state_->threads < state_->maxThreads) {
        ++state_->threads;
        std::thread([state = state_] { serve(state); }).detach();
    } else {
        state_->posted.notify_one();
    }
}

bool WorkerPool::shutDown(std::chrono::milliseconds patience) {
    std::unique_lock lock(state_->mutex);
    state_->ending = true;
    state_->steps.clear();
    state_->posted.notify_all();
    return state_->ended.wait_for(lock, patience, [this] { return state_->threads == 0; });
}

std::size_t WorkerPool::threads() const {
    const std::lock_guard lock(state_->mutex);
    return state_->threads;
}

}  // namespace fernlatch::platform
