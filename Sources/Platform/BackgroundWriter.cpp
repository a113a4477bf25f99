#include "Platform/BackgroundWriter.h"

#include <sys/resource.h>
#include <unistd.h>

#include <utility>

namespace fernlatch::platform {

namespace {

// Background work that the user does not wait for: below the interface's threads, above idle.
constexpr int utilityNiceness = 10;

}  // namespace

BackgroundWriter::BackgroundWriter() : thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundWriter::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ++posted_;
    }
    changed_.notify_all();
}

void BackgroundWriter::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = posted_;
    changed_.wait(lock, [&] { return finished_ >= target; });
}

void BackgroundWriter::run() {
    // On Linux a thread's niceness is its own; a failure only leaves it at the normal priority.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), utilityNiceness);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and nothing left to write
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job's failure is its own; the writer goes on with the next one.
        }
        lock.lock();
        ++finished_;
        changed_.notify_all();
    }
}

}  // namespace fernlatch::platform
