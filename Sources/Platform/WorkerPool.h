// The threads where the blocking steps of transfers run (reading or writing a file, a sidecar's sync),
// beside the loop that serves the sockets:
//
//     CoreRuntime::workers().post([&] { landing.append(chunk); });
//
// A step never waits for another one to end while the pool has fewer than maxThreads threads: when every
// thread is in a step, a new thread takes the next. So a phone's transfer goes on while another one's disk
// is slow. A disk that hangs holds at most maxThreads threads, however many steps come for it: further
// steps wait in arrival order until a thread is free. A thread that finds no step for idleEnd ends, so a
// spell of many transfers leaves no threads behind; idle threads take no processor time.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace fernlatch::platform {

class WorkerPool {
public:
    static constexpr std::size_t defaultMaxThreads = 32;
    static constexpr std::chrono::milliseconds defaultIdleEnd{30'000};

    explicit WorkerPool(std::size_t maxThreads = defaultMaxThreads, std::chrono::milliseconds idleEnd = defaultIdleEnd);
    // Takes no further step and waits, without a limit, until every thread has ended.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `step`, which must not throw, on an idle thread, on a new one when none is idle and the pool
    // may grow, else once a thread is free. After shutDown() it never runs.
    void post(std::function<void()> step);

    // Takes no further step (steps posted and not yet started are dropped) and waits at most `patience` for
    // every thread to leave the step it is in. False when a thread was still in its step then: it is left
    // to end on its own, and only the end of the process stops a step stuck for good.
    bool shutDown(std::chrono::milliseconds patience);

    // The threads the pool has now, idle or in a step.
    std::size_t threads() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace fernlatch::platform
