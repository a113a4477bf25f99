#include "Platform/WorkerPool.h"

#include <utility>

namespace fernlatch::platform {

void WorkerPool::post(std::function<void()> step) {
    const std::lock_guard lock(mutex_);
    if (ending_) return;
    steps_.push_back(std::move(step));
    // Steps already waiting have a claim on the idle threads; this one gets a thread of its own when
    // they are all claimed.
    if (steps_.size() > idle_) {
        threads_.emplace_back([this] { serve(); });
    } else {
        posted_.notify_one();
    }
}

void WorkerPool::shutDown() {
    std::vector<std::thread> threads;
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        steps_.clear();
        threads.swap(threads_);
    }
    posted_.notify_all();
    for (auto& thread : threads) thread.join();
}

void WorkerPool::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        posted_.wait(lock, [this] { return ending_ || !steps_.empty(); });
        --idle_;
        if (ending_) return;
        {
            const std::function<void()> step = std::move(steps_.front());
            steps_.pop_front();
            lock.unlock();
            step();
        }
        lock.lock();
    }
}

}  // namespace fernlatch::platform
