// The engine's event loop: one io_context, run by threads of its own (the shared runtime has one).
//
// Every connection, listener and timer of the engine lives on a strand of this context, one strand per
// object (its "serial queue"), so that the object's handlers never run concurrently. Work is started with
// spawn(), which hands back a future for code outside the loop:
//
//     auto& runtime = CoreRuntime::shared();
//     std::future<Bytes> frame = runtime.spawn(receiveOneFrame(host, port));
//
// A coroutine's result type must be default-constructible: Asio delivers an exception together with a
// default value, and the future then throws the exception.
//
// Beside the loop, workers take the blocking steps of file transfers (reading or writing a chunk of a
// file, landing a file), so that a connection's strand keeps its socket busy meanwhile and no connection
// waits for another's step (WorkerStage.h, WorkerPool.h). The receive service and the sends keep their
// file steps off the loop's threads.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/WorkerPool.h"

namespace fernlatch::platform {

class CoreRuntime {
public:
    using Strand = asio::strand<asio::io_context::executor_type>;

    // The process-wide runtime, started on first use with one thread. It is never destroyed: its thread
    // may still run handlers while other static objects are torn down at exit.
    static CoreRuntime& shared();

    explicit CoreRuntime(unsigned threads);
    // Stops the loop and joins the threads; work still pending is abandoned (its futures report a broken
    // promise).
    ~CoreRuntime();

    CoreRuntime(const CoreRuntime&) = delete;
    CoreRuntime& operator=(const CoreRuntime&) = delete;

    asio::io_context& context() noexcept { return context_; }

    // The process-wide pool where the blocking steps of transfers run, never destroyed, like the shared
    // runtime.
    static WorkerPool& workers();

    // How long a quit waits for the workers to leave their steps: a disk that hangs must not keep the
    // process from ending.
    static constexpr std::chrono::milliseconds workerPatience{5000};

    // Ends the shared runtime's work for good, before the process's own teardown (static objects, the
    // crypto library's state) can pull anything from under it: the loop stops, and this returns once its
    // threads have left the handler they were in and the workers the blocking step they were in, or
    // workerPatience has passed. Connections and timers in flight are abandoned where they stand (a partial
    // file keeps what was written, with its sidecar); nothing is destroyed. False when a worker was still in
    // its step: the caller then ends the process without its teardown (std::_Exit), which the step could
    // otherwise pull from under it. Call it once, from the main thread, as the last step before main returns.
    static bool shutDownShared();

    // Ends the process at once with `code`, for when shutDownShared() left a worker in its step. A thread
    // stuck in the kernel on a disk that hangs keeps the whole process, with every descriptor it holds,
    // until the disk comes back: the session bus connection that the tray icon is registered on, the
    // listening socket a new copy needs, the phones' connections. So every descriptor but the standard
    // three is closed first; none of it is used again.
    [[noreturn]] static void endProcessNow(int code);

    // Whether `executor`'s loop was stopped for good: a post to it would never run, so a caller that would
    // wait for one does its step itself instead (nothing else runs on that loop any more).
    template <class Executor>
    static bool loopStopped(const Executor& executor) {
        return static_cast<asio::io_context&>(asio::query(executor, asio::execution::context)).stopped();
    }

    // Whether the calling thread is in a handler of `executor`'s loop. Such a caller must not wait for
    // another handler of that loop, which may have no other thread to run it (the shared runtime has one):
    // it posts the work and returns.
    template <class Executor>
    static bool onLoopThread(const Executor& executor) {
        return static_cast<asio::io_context&>(asio::query(executor, asio::execution::context))
            .get_executor()
            .running_in_this_thread();
    }

    Strand makeStrand() { return asio::make_strand(context_); }

    template <class T>
    std::future<T> spawn(Strand strand, asio::awaitable<T> work) {
        return asio::co_spawn(strand, std::move(work), asio::use_future);
    }

    template <class T>
    std::future<T> spawn(asio::awaitable<T> work) {
        return spawn(makeStrand(), std::move(work));
    }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning_;
    std::vector<std::thread> threads_;
};

}  // namespace fernlatch::platform
