// The threads where the blocking steps of transfers run (reading or writing a file, a sidecar's sync),
// beside the loop that serves the sockets:
//
//     CoreRuntime::workers().post([&] { landing.append(chunk); });
//
// A step never waits for another one to end: when every thread is in a step, a new thread takes the
// next. So a phone's transfer goes on while another one's disk is slow, however many run at once. A
// thread that finishes a step waits for the next one; the pool keeps as many threads as steps ever ran
// at once (a step per transfer at a time, so a handful), and they take no processor time while idle.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fernlatch::platform {

class WorkerPool {
public:
    WorkerPool() = default;
    ~WorkerPool() { shutDown(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `step`, which must not throw, on an idle thread, or on a new one when none is idle. After
    // shutDown() it never runs.
    void post(std::function<void()> step);

    // Takes no further step, and returns once every thread has left the step it was in. Steps posted and
    // not yet started are dropped.
    void shutDown();

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> steps_;  // guarded by mutex_
    std::size_t idle_ = 0;                     // threads waiting for a step; guarded by mutex_
    bool ending_ = false;                      // guarded by mutex_
    std::vector<std::thread> threads_;         // guarded by mutex_
};

}  // namespace fernlatch::platform
