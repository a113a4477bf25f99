// The engine's event loop: one io_context run by a small pool of threads.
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
// Beside the loop, a small pool of workers takes the blocking steps of file transfers (reading or writing
// a chunk of a file, sealing it), so that a connection's strand keeps its socket busy meanwhile:
//
//     auto write = [&] { landing.append(chunk); };          // named before the co_await (Coroutines.h)
//     co_await offload(write);
//     frame = co_await offloadAlongside(write, channel.receive(buffer));   // both at once
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <exception>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace fernlatch::platform {

class CoreRuntime {
public:
    using Strand = asio::strand<asio::io_context::executor_type>;

    // The process-wide runtime, started on first use with 2 to 4 threads. It is never destroyed: its
    // threads may still run handlers while other static objects are torn down at exit.
    static CoreRuntime& shared();

    explicit CoreRuntime(unsigned threads);
    // Stops the loop and joins the threads; work still pending is abandoned (its futures report a broken
    // promise).
    ~CoreRuntime();

    CoreRuntime(const CoreRuntime&) = delete;
    CoreRuntime& operator=(const CoreRuntime&) = delete;

    asio::io_context& context() noexcept { return context_; }

    // The process-wide pool where the blocking steps of transfers run (see offload()), started on first
    // use with as many threads as the shared runtime and never destroyed, like it.
    static asio::thread_pool& workers();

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

// Runs `work` (a callable) on the shared runtime's workers and resumes the calling coroutine on its own
// executor with what it returns or throws. The step cannot be cancelled: once started it runs to its end
// before the caller goes on, so whatever it touches must outlive the co_await, and a step that writes
// what arrived is never cut short by a failure elsewhere.
template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> offload(Work work) {
    using Result = std::invoke_result_t<Work&>;
    const auto ignoreCancellation = [](asio::cancellation_type) { return asio::cancellation_type::none; };
    co_await asio::this_coro::reset_cancellation_state(ignoreCancellation);
    auto step = [work = std::move(work)]() mutable -> asio::awaitable<Result> { co_return work(); };
    co_return co_await asio::co_spawn(CoreRuntime::workers(), std::move(step), asio::use_awaitable);
}

// Runs `work` (a callable returning nothing) on the workers as offload() does, while `operation` runs on
// the calling coroutine's executor, and gives the operation's result once both have ended. A failing work
// cancels the operation and is the failure thrown, so the caller hears why rather than the cancellation it
// caused; the operation's own failure is thrown when the work succeeded.
template <class Work, class T>
asio::awaitable<T> offloadAlongside(Work work, asio::awaitable<T> operation) {
    static_assert(std::is_void_v<std::invoke_result_t<Work&>>, "the work's result would be dropped");
    const auto executor = co_await asio::this_coro::executor;
    auto both = asio::experimental::make_parallel_group(
        asio::co_spawn(executor, offload(std::move(work)), asio::experimental::deferred),
        asio::co_spawn(executor, std::move(operation), asio::experimental::deferred));
    const asio::experimental::wait_for_one_error untilOneFails;
    if constexpr (std::is_void_v<T>) {
        auto [order, workFailure, operationFailure] = co_await both.async_wait(untilOneFails, asio::use_awaitable);
        if (workFailure) std::rethrow_exception(workFailure);
        if (operationFailure) std::rethrow_exception(operationFailure);
    } else {
        auto [order, workFailure, operationFailure, result] =
            co_await both.async_wait(untilOneFails, asio::use_awaitable);
        if (workFailure) std::rethrow_exception(workFailure);
        if (operationFailure) std::rethrow_exception(operationFailure);
        co_return std::move(result);
    }
}

}  // namespace fernlatch::platform
