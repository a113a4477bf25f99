// The threads where the blocking steps of transfers run (reading or writing a file, a sidecar's sync),
// beside the loop that serves the sockets:
//
//     CoreRuntime::workers().post([&] { landing.append(chunk); }, WorkerPool::Lane::receiveFolder);
//
// Steps go in lanes, each with its own queue and its own limit of steps in progress at once. A step never
// waits for another one to end while its lane is under its limit: when every thread is in a step, a new
// thread takes the next. So a phone's transfer goes on while another one's disk is slow. A disk that hangs
// holds at most its lane's limit of threads, however many steps come for it: further steps of that lane
// wait in arrival order, without a thread, until one of the lane's steps ends, and the other lanes go on.
// The receive folder, which may lie on a disk the program does not control (a USB stick, a network share),
// has a lane of its own with a small limit; the program's own small files and the sends' reads go in the
// general lane. A thread that finds no step for idleEnd ends, so a spell of many transfers leaves no
// threads behind; idle threads take no processor time. How long a lane's oldest step in progress has run
// (longestStep) tells a disk that has stopped from one that is slow: a step on a working disk ends within
// a moment.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace fernlatch::platform {

class WorkerPool {
public:
    enum class Lane {
        general,        // the program's own files, the sends' reads: up to maxThreads steps at once
        receiveFolder,  // steps on the receive folder's disk: up to folderThreads steps at once
    };

    static constexpr std::size_t defaultMaxThreads = 32;
    static constexpr std::chrono::milliseconds defaultIdleEnd{30'000};
    // Enough for several phones' files to land side by side on a working disk; all a hung one can hold.
    static constexpr std::size_t defaultFolderThreads = 4;
    // Steps that may wait in the receive folder's lane before tryPost() refuses more: a phone's offers
    // beyond it are declined while the disk does not move, rather than piling up for ever.
    static constexpr std::size_t defaultFolderWaiting = 32;

    explicit WorkerPool(std::size_t maxThreads = defaultMaxThreads, std::chrono::milliseconds idleEnd = defaultIdleEnd,
                        std::size_t folderThreads = defaultFolderThreads,
                        std::size_t folderWaiting = defaultFolderWaiting);
    // Takes no further step and waits, without a limit, until every thread has ended.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `step`, which must not throw, in `lane`: on an idle thread, on a new one when none is idle and
    // the lane is under its limit, else once one of the lane's steps has ended. After shutDown() it never
    // runs.
    void post(std::function<void()> step, Lane lane = Lane::general);

    // As post(), but refuses the step (false, and it never runs) when the lane is at its limit of steps in
    // progress and already has its bound of steps waiting for one of them to end (folderWaiting for the
    // receive folder's; the general lane has none), or after shutDown(). For steps that may be declined.
    bool tryPost(std::function<void()> step, Lane lane);

    // Takes no further step (steps posted and not yet started are dropped) and waits at most `patience` for
    // every thread to leave the step it is in. False when a thread was still in its step then: it is left
    // to end on its own, and only the end of the process stops a step stuck for good.
    bool shutDown(std::chrono::milliseconds patience);

    // The threads the pool has now, idle or in a step.
    std::size_t threads() const;

    // How long the step of `lane` that has been in progress the longest has run so far; zero while none of
    // its steps is in progress.
    std::chrono::steady_clock::duration longestStep(Lane lane) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace fernlatch::platform
