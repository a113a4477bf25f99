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
// Lifetime: the step runs on another thread and touches what its items refer to, so the coroutine that
// feeds it runs inside run(), which waits, however the coroutine ends, until the step has processed every
// item handed over or has failed. Nothing handed over is dropped. The stage itself must outlive run().
//
// Waits on the stage ignore cancellation: the step is bounded and always ends, and the coroutine must
// not go on while it runs.
//
// A lone blocking step (opening or finishing a file) runs on the workers with onWorker(), its result or
// failure handed back to the coroutine on its own executor, which meanwhile serves others:
//
//     FileLanding landing = co_await onWorker([&] { return FileLanding::begin(folder, offer, key); }, lane);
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
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cassert>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/CoreRuntime.h"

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

template <class Item>
class WorkerStage {
public:
    WorkerStage(std::function<void(Item&)> step, std::size_t depth, WorkerPool::Lane lane = WorkerPool::Lane::general)
        : step_(std::move(step)), items_(depth), lane_(lane) {}

    WorkerStage(const WorkerStage&) = delete;
    WorkerStage& operator=(const WorkerStage&) = delete;

    ~WorkerStage() { assert(!running_); }

    // Items handed over and not yet taken back.
    std::size_t outstanding() const {
        const std::lock_guard lock(mutex_);
        return handed_ - taken_;
    }

    // Gives the step one more item; at most `depth` may be outstanding.
    void hand(Item item) {
        const std::lock_guard lock(mutex_);
        assert(handed_ - taken_ < items_.size());
        items_[handed_++ % items_.size()] = std::move(item);
        startIfIdle();
    }

    // The oldest outstanding item once the step has processed it. At least one item must be outstanding.
    asio::awaitable<Item> take() {
        co_await waitUntil([this] { return processed_ > taken_ || failure_; });
        const std::lock_guard lock(mutex_);
        if (processed_ == taken_) std::rethrow_exception(failure_);
        co_return std::move(items_[taken_++ % items_.size()]);
    }

    // Takes back every outstanding item, processed.
    asio::awaitable<void> drain() {
        while (outstanding() > 0) co_await take();
    }

    // Takes back every outstanding item, processed, and then runs `last` on the workers and gives its result
    // or failure; the step's failure instead when it failed, and `last` then never runs. A worker still in
    // the stage's loop goes on to `last` straight after the last item, without handing back to the
    // coroutine in between (a file's last write and its finish are one trip to the workers). No item may be
    // handed over until it has ended.
    template <class Last>
    auto drainThen(Last last) -> asio::awaitable<std::invoke_result_t<Last&>> {
        std::optional<detail::StepOutcome<Last>> outcome;
        std::exception_ptr lastFailure;
        {
            const std::lock_guard lock(mutex_);
            assert(!last_);
            // The coroutine waits for `last` to run before its locals go.
            last_ = [&] { detail::runKeeping(last, outcome, lastFailure); };
            startIfIdle();
        }
        co_await waitUntil([this] { return !last_ && !running_; });
        {
            const std::lock_guard lock(mutex_);
            if (failure_) std::rethrow_exception(failure_);
            taken_ = handed_;
        }
        if (lastFailure) std::rethrow_exception(lastFailure);
        if constexpr (!std::is_void_v<std::invoke_result_t<Last&>>) co_return std::move(*outcome);
    }

    // Runs `body`, then waits until the step has processed everything handed over or has failed, and gives
    // the step's failure, else the body's result or failure. The step's failure comes first because the
    // body's may follow from it (a connection closed because a file could not be written): the caller
    // hears why rather than what it caused.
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
        co_await waitUntil([this] { return !running_; });
        if (failure_) std::rethrow_exception(failure_);
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*result);
    }

private:
    using Wake = std::function<void()>;

    // Called with the lock held.
    void startIfIdle() {
        if (running_ || (processed_ == handed_ && !last_)) return;
        if (failure_) {
            last_ = nullptr;  // never runs after a failure
            return;
        }
        running_ = true;
        CoreRuntime::workers().post([this] { work(); }, lane_);
    }

    // The step's loop on a worker: it runs while items wait and wakes the coroutine after each one. The
    // item in process lies between processed_ and handed_, where the coroutine does not write.
    void work() {
        std::unique_lock lock(mutex_);
        while (processed_ < handed_) {
            Item& item = items_[processed_ % items_.size()];
            lock.unlock();
            std::exception_ptr failure;
            try {
                step_(item);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (failure) {
                failure_ = failure;
                break;
            }
            ++processed_;
            // A coroutine in drainThen() waits for `last`, not for the items.
            if (Wake wake = last_ ? nullptr : takeWaiter()) {
                lock.unlock();
                wake();
                lock.lock();
            }
        }
        if (failure_) {
            last_ = nullptr;
        } else if (last_) {
            lock.unlock();
            last_();
            lock.lock();
            last_ = nullptr;
        }
        running_ = false;
        Wake wake = takeWaiter();
        lock.unlock();
        // Once running_ is false the coroutine may end run() and destroy the stage: nothing of it is
        // touched from here on.
        if (wake) wake();
    }

    Wake takeWaiter() { return std::exchange(waiter_, nullptr); }

    // Suspends the calling coroutine until `ready` holds (checked with the lock held).
    template <class Ready>
    asio::awaitable<void> waitUntil(Ready ready) {
        const auto ignoreCancellation = [](asio::cancellation_type) { return asio::cancellation_type::none; };
        co_await asio::this_coro::reset_cancellation_state(ignoreCancellation);
        for (;;) {
            {
                const std::lock_guard lock(mutex_);
                if (ready()) co_return;
            }
            auto initiation = [this, &ready](auto handler) {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                Wake wake = [shared] {
                    auto executor = asio::get_associated_executor(*shared);
                    asio::post(executor, [shared] { (*shared)(); });
                };
                const std::lock_guard lock(mutex_);
                if (ready()) {
                    wake();
                } else {
                    waiter_ = std::move(wake);
                }
            };
            co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation, asio::use_awaitable);
        }
    }

    const std::function<void(Item&)> step_;
    mutable std::mutex mutex_;
    std::vector<Item> items_;    // a ring: handed_ % depth is where the next item goes
    std::size_t handed_ = 0;     // counts of items handed over, processed and taken back
    std::size_t processed_ = 0;  // taken_ <= processed_ <= handed_ <= taken_ + depth
    std::size_t taken_ = 0;
    const WorkerPool::Lane lane_;
    bool running_ = false;        // the step's loop is posted or running on a worker
    std::exception_ptr failure_;  // the step's failure; it then takes no further item
    Wake waiter_;                 // the coroutine waiting in take(), drainThen() or run()
    std::function<void()> last_;  // drainThen()'s step, until it has run or the step failed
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

}  // namespace fernlatch::platform
