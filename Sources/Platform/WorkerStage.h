// One step of a transfer's pipeline that runs on the workers (CoreRuntime::workers()), fed by one
// coroutine: the coroutine hands items over, at most `depth` at a time, the step processes them one after
// another in the order given, and the coroutine takes each back processed, in the same order. So the
// step's blocking work (reading or writing a file) runs beside the connection, up to `depth` items ahead
// of or behind it, and memory stays bounded by `depth` items whatever the length of the transfer:
//
//     WorkerStage<Chunk*> reader([&](Chunk* chunk) { source.read(*chunk); }, 4);
//     co_return co_await reader.run(sendAll(reader, chunks));   // in sendAll:
//     for (Chunk& chunk : chunks) reader.hand(&chunk);
//     for (;;) { Chunk* chunk = co_await reader.take(); …; reader.hand(chunk); }
//
// The step runs only while items wait for it, so an idle stage holds no worker thread, and it hands over
// to the coroutine's executor only when the coroutine waits for it. Once the step has thrown it takes no
// further item, and take(), drain(), drainThen() and run() throw its failure.
//
// Lifetime: a step that borrows (StepOwnership::borrows) runs on another thread and touches what its
// items refer to, so the coroutine that feeds it runs inside run(), which waits, however the coroutine
// ends, until the step has processed every item handed over or has failed. Nothing handed over is dropped.
// The stage itself must outlive run(). Those waits ignore cancellation: the step is bounded and always
// ends, and the coroutine must not go on while it runs.
//
// A step that owns what it touches (StepOwnership::owns: itself and its items, which the stage keeps, never
// the coroutine's locals) may be left in an item that does not end, such as a read from a disk that has
// stopped answering: takeBefore() gives up at a deadline or on the coroutine's cancellation, and the
// coroutine goes on without the stage. When the stage goes the step takes no further item; a worker still
// in one ends it on its own and lets go of the step and the items when it returns:
//
//     WorkerStage<std::unique_ptr<Chunk>> reader(std::move(readChunk), 4, Lane::general, StepOwnership::owns);
//     std::optional<std::unique_ptr<Chunk>> chunk = co_await reader.takeBefore(now + limit);
//     if (!chunk) throw ...;   // the worker stays in its read; `reader` may go
//
// A lone blocking step (opening or finishing a file) runs on the workers with onWorker(), its result or
// failure handed back to the coroutine on its own executor, which meanwhile serves others, and one that
// owns what it touches with onWorkerBefore(), which may leave it behind as takeBefore() does:
//
//     FileLanding landing = co_await onWorker([&] { return FileLanding::begin(folder, offer, key); }, lane);
//     std::optional<Source> source = co_await onWorkerBefore([path] { return Source(path); }, deadline);
//
// A lone step that must follow a stage's items (finishing the file they were written to) goes with the
// stage's drainThen(), on the worker that processed the last item when it is still at it:
//
//     ReceivedFile file = co_await writer.drainThen([&] { return landing.finish(endpoint, seconds); });
//
// Stages and steps go in a lane of the workers (WorkerPool::Lane): those on the receive folder in its own.
#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cassert>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/CoreRuntime.h"
#include "Platform/Coroutines.h"

namespace fernlatch::platform {

namespace detail {

// What a step gives: its result, or std::monostate for a step that returns nothing.
template <class Step>
using StepOutcome =
    std::conditional_t<std::is_void_v<std::invoke_result_t<Step&>>, std::monostate, std::invoke_result_t<Step&>>;

// Runs `step`, keeping its outcome or its failure.
template <class Step>
void runKeeping(Step& step, std::optional<StepOutcome<Step>>& outcome, std::exception_ptr& failure) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Step&>>) {
            step();
            outcome.emplace();
        } else {
            outcome.emplace(step());
        }
    } catch (...) {
        failure = std::current_exception();
    }
}

}  // namespace detail

// Whether a stage's step touches the coroutine's state (see the top of this file).
enum class StepOwnership {
    borrows,  // it touches what the coroutine owns: run() waits for it
    owns,     // it touches only itself and its items: the coroutine may leave it in an item
};

template <class Item>
class WorkerStage {
public:
    using Clock = std::chrono::steady_clock;

    WorkerStage(std::function<void(Item&)> step, std::size_t depth, WorkerPool::Lane lane = WorkerPool::Lane::general,
                StepOwnership ownership = StepOwnership::borrows)
        : shared_(std::make_shared<Shared>(std::move(step), depth, lane)), ownership_(ownership) {}

    WorkerStage(const WorkerStage&) = delete;
    WorkerStage& operator=(const WorkerStage&) = delete;

    ~WorkerStage() {
        const std::lock_guard lock(shared_->mutex);
        assert(ownership_ == StepOwnership::owns || !shared_->running);
        shared_->left = true;
        shared_->waiter = nullptr;
    }

    // Items handed over and not yet taken back.
    std::size_t outstanding() const {
        const std::lock_guard lock(shared_->mutex);
        return shared_->handed - shared_->taken;
    }

    // Gives the step one more item; at most `depth` may be outstanding.
    void hand(Item item) {
        Shared& shared = *shared_;
        const std::lock_guard lock(shared.mutex);
        assert(shared.handed - shared.taken < shared.items.size());
        shared.items[shared.handed++ % shared.items.size()] = std::move(item);
        startIfIdle();
    }

    // The oldest outstanding item once the step has processed it. At least one item must be outstanding.
    asio::awaitable<Item> take() {
        co_await waitUntil([this] { return processedOrFailed(); });
        co_return takeProcessed();
    }

    // As take(), but nothing once `deadline` has passed with the item still in the step. The coroutine's
    // cancellation (Asio's terminal cancellation) ends the wait at once with operation_aborted. A stage
    // whose step borrows must still see it end (run()) before what it touches goes.
    asio::awaitable<std::optional<Item>> takeBefore(Clock::time_point deadline) {
        const auto timer = std::make_shared<Timer>(co_await asio::this_coro::executor, deadline);
        for (;;) {
            {
                const std::lock_guard lock(shared_->mutex);
                if (processedOrFailed()) break;
                shared_->waiter = nullptr;
                if (Clock::now() >= deadline) co_return std::nullopt;
                shared_->waiter = [timer] { asio::post(timer->get_executor(), [timer] { timer->cancel(); }); };
            }
            // Ends at the deadline, on the step's wake (which cancels it) or on the coroutine's cancellation.
            co_await timer->async_wait();
            if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
                const std::lock_guard lock(shared_->mutex);
                shared_->waiter = nullptr;
                throw std::system_error(asio::error::operation_aborted);
            }
            timer->expires_at(deadline);
        }
        co_return takeProcessed();
    }

    // Takes back every outstanding item, processed.
    asio::awaitable<void> drain() {
        while (outstanding() > 0) co_await take();
    }

    // Takes back every outstanding item, processed, and then runs `last` on the workers and gives its result
    // or failure; the step's failure instead when it failed, and `last` then never runs. A worker still in
    // the stage's loop goes on to `last` straight after the last item, without handing back to the
    // coroutine in between (a file's last write and its finish are one trip to the workers). No item may be
    // handed over until it has ended. For a step that borrows.
    template <class Last>
    auto drainThen(Last last) -> asio::awaitable<std::invoke_result_t<Last&>> {
        std::optional<detail::StepOutcome<Last>> outcome;
        std::exception_ptr lastFailure;
        {
            const std::lock_guard lock(shared_->mutex);
            assert(!shared_->last);
            // The coroutine waits for `last` to run before its locals go.
            shared_->last = [&] { detail::runKeeping(last, outcome, lastFailure); };
            startIfIdle();
        }
        co_await waitUntil([this] { return !shared_->last && !shared_->running; });
        {
            const std::lock_guard lock(shared_->mutex);
            if (shared_->failure) std::rethrow_exception(shared_->failure);
            shared_->taken = shared_->handed;
        }
        if (lastFailure) std::rethrow_exception(lastFailure);
        if constexpr (!std::is_void_v<std::invoke_result_t<Last&>>) co_return std::move(*outcome);
    }

    // Runs `body`, then waits until the step has processed everything handed over or has failed, and gives
    // the step's failure, else the body's result or failure. The step's failure comes first because the
    // body's may follow from it (a connection closed because a file could not be written): the caller
    // hears why rather than what it caused. For a step that borrows.
    template <class T>
    asio::awaitable<T> run(asio::awaitable<T> body) {
        static_assert(!std::is_void_v<T>, "the body gives what the pipeline achieved");
        std::exception_ptr failure;
        std::optional<T> result;
        try {
            result.emplace(co_await std::move(body));
        } catch (...) {
            failure = std::current_exception();
        }
        co_await waitUntil([this] { return !shared_->running; });
        if (shared_->failure) std::rethrow_exception(shared_->failure);
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*result);
    }

private:
    using Wake = std::function<void()>;

    // What the step's worker shares with the coroutine, kept by both: the worker of a step that owns may
    // outlive the stage.
    struct Shared {
        Shared(std::function<void(Item&)> stepFunction, std::size_t depth, WorkerPool::Lane stepLane)
            : step(std::move(stepFunction)), items(depth), lane(stepLane) {}

        const std::function<void(Item&)> step;
        std::mutex mutex;
        std::vector<Item> items;    // a ring: handed % depth is where the next item goes
        std::size_t handed = 0;     // counts of items handed over, processed and taken back
        std::size_t processed = 0;  // taken <= processed <= handed <= taken + depth
        std::size_t taken = 0;
        const WorkerPool::Lane lane;
        bool running = false;        // the step's loop is posted or running on a worker
        bool left = false;           // the stage has gone: the step takes no further item
        std::exception_ptr failure;  // the step's failure; it then takes no further item
        Wake waiter;                 // the coroutine waiting in take(), takeBefore(), drainThen() or run()
        std::function<void()> last;  // drainThen()'s step, until it has run or the step failed
    };

    // With the lock held.
    bool processedOrFailed() const { return shared_->processed > shared_->taken || shared_->failure; }

    Item takeProcessed() {
        Shared& shared = *shared_;
        const std::lock_guard lock(shared.mutex);
        if (shared.processed == shared.taken) std::rethrow_exception(shared.failure);
        return std::move(shared.items[shared.taken++ % shared.items.size()]);
    }

    // Called with the lock held.
    void startIfIdle() {
        Shared& shared = *shared_;
        if (shared.running || (shared.processed == shared.handed && !shared.last)) return;
        if (shared.failure) {
            shared.last = nullptr;  // never runs after a failure
            return;
        }
        shared.running = true;
        CoreRuntime::workers().post([shared = shared_] { work(*shared); }, shared.lane);
    }

    // The step's loop on a worker: it runs while items wait and wakes the coroutine after each one. The
    // item in process lies between processed and handed, where the coroutine does not write.
    static void work(Shared& shared) {
        std::unique_lock lock(shared.mutex);
        while (shared.processed < shared.handed && !shared.left) {
            Item& item = shared.items[shared.processed % shared.items.size()];
            lock.unlock();
            std::exception_ptr failure;
            try {
                shared.step(item);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (failure) {
                shared.failure = failure;
                break;
            }
            ++shared.processed;
            // A coroutine in drainThen() waits for `last`, not for the items.
            if (Wake wake = shared.last ? nullptr : std::exchange(shared.waiter, nullptr)) {
                lock.unlock();
                wake();
                lock.lock();
            }
        }
        if (shared.failure) {
            shared.last = nullptr;
        } else if (shared.last) {
            lock.unlock();
            shared.last();
            lock.lock();
            shared.last = nullptr;
        }
        shared.running = false;
        Wake wake = std::exchange(shared.waiter, nullptr);
        lock.unlock();
        // Once running is false the coroutine of a step that borrows may end run() and destroy the stage:
        // nothing of the coroutine's is touched from here on.
        if (wake) wake();
    }

    // Suspends the calling coroutine until `ready` holds (checked with the lock held), whatever its
    // cancellation.
    template <class Ready>
    asio::awaitable<void> waitUntil(Ready ready) {
        const auto ignoreCancellation = [](asio::cancellation_type) { return asio::cancellation_type::none; };
        co_await asio::this_coro::reset_cancellation_state(ignoreCancellation);
        for (;;) {
            {
                const std::lock_guard lock(shared_->mutex);
                if (ready()) co_return;
            }
            auto initiation = [this, &ready](auto handler) {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                Wake wake = [shared] {
                    auto executor = asio::get_associated_executor(*shared);
                    asio::post(executor, [shared] { (*shared)(); });
                };
                const std::lock_guard lock(shared_->mutex);
                if (ready()) {
                    wake();
                } else {
                    shared_->waiter = std::move(wake);
                }
            };
            co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation, asio::use_awaitable);
        }
    }

    const std::shared_ptr<Shared> shared_;
    const StepOwnership ownership_;
};

namespace detail {

// Runs `step` in `lane` and gives its result or failure, or nothing when the lane refused it (only when
// `mayRefuse`: WorkerPool::tryPost). Like the stage's waits it ignores cancellation: the step may touch
// the coroutine's locals, so the coroutine waits for it to end.
template <class Step>
asio::awaitable<std::optional<StepOutcome<Step>>> stepOnWorker(Step& step, WorkerPool::Lane lane, bool mayRefuse) {
    using Outcome = StepOutcome<Step>;
    auto initiation = [&step, lane, mayRefuse](auto handler) {
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        auto work = [&step, resume] {
            std::exception_ptr failure;
            std::optional<Outcome> outcome;
            runKeeping(step, outcome, failure);
            auto executor = asio::get_associated_executor(*resume);
            asio::post(executor, [resume, failure, outcome = std::move(outcome)]() mutable {
                (*resume)(failure, std::move(outcome), true);
            });
        };
        if (!mayRefuse) {
            CoreRuntime::workers().post(std::move(work), lane);
        } else if (!CoreRuntime::workers().tryPost(std::move(work), lane)) {
            auto executor = asio::get_associated_executor(*resume);
            asio::post(executor, [resume] { (*resume)(nullptr, std::nullopt, false); });
        }
    };
    const auto ignoreCancellation = [](asio::cancellation_type) { return asio::cancellation_type::none; };
    co_await asio::this_coro::reset_cancellation_state(ignoreCancellation);
    auto [outcome, ran] = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                                        void(std::exception_ptr, std::optional<Outcome>, bool)>(
        initiation, asio::use_awaitable);
    if (!ran) co_return std::nullopt;
    co_return std::move(outcome);
}

}  // namespace detail

// Runs `step` in `lane` of the workers and gives its result or failure.
template <class Step>
auto onWorker(Step step, WorkerPool::Lane lane = WorkerPool::Lane::general)
    -> asio::awaitable<std::invoke_result_t<Step&>> {
    auto outcome = co_await detail::stepOnWorker(step, lane, false);
    if constexpr (!std::is_void_v<std::invoke_result_t<Step&>>) co_return std::move(*outcome);
}

// As onWorker(), for a step that may be left undone: nothing when the lane has as many steps waiting as
// it takes (WorkerPool::tryPost), and the step never runs.
template <class Step>
auto onWorkerUnlessFull(Step step, WorkerPool::Lane lane) -> asio::awaitable<std::optional<detail::StepOutcome<Step>>> {
    co_return co_await detail::stepOnWorker(step, lane, true);
}

// As onWorker(), for a step that owns what it touches (it takes nothing of the coroutine's by reference):
// nothing once `deadline` has passed with the step still running, and the coroutine's cancellation ends the
// wait at once with operation_aborted. Either way the step is left to end on its own, and what it gives
// then is dropped.
template <class Step>
auto onWorkerBefore(Step step, std::chrono::steady_clock::time_point deadline,
                    WorkerPool::Lane lane = WorkerPool::Lane::general)
    -> asio::awaitable<std::optional<detail::StepOutcome<Step>>> {
    using Outcome = std::optional<detail::StepOutcome<Step>>;
    auto owned = std::make_shared<Step>(std::move(step));
    WorkerStage<Outcome> stage(
        [owned](Outcome& outcome) {
            std::exception_ptr failure;
            detail::runKeeping(*owned, outcome, failure);
            if (failure) std::rethrow_exception(failure);
        },
        1, lane, StepOwnership::owns);
    stage.hand(std::nullopt);
    std::optional<Outcome> taken = co_await stage.takeBefore(deadline);
    if (!taken) co_return std::nullopt;
    co_return std::move(*taken);
}

}  // namespace fernlatch::platform
