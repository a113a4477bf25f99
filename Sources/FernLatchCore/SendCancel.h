// The user's Cancel of a send, which ends every wait of the send at once, whatever the phone does: each
// step that waits on a phone registers how to end its wait (close its connection, wake its waiter), and
// cancel() runs all of them.
//
//     auto cancel = std::make_shared<SendCancel>();
//     const auto closing = cancel->onCancel(closerOf(wire));     // closes the connection on a cancel
//     co_await channel.receive();                                // fails at once once cancelled
//     ...
//     cancel->cancel();                                          // from any thread, as often as you like
//
// A quit cancels with a grace: the steps that only wait for the phone's word on what they sent (a file whose
// Done is out) read it and end their wait that much later, so that a file the phone took in that moment is
// taken for sent, not sent again at the next start; the user's Cancel has none.
//
// Once cancelled it stays so. A stop registered after the cancel runs at once, in onCancel. A stop runs
// at most once, on the thread that cancels (or registers), outside any lock of this class; it may run just
// as its registration goes, so it holds only what outlives that (closerOf and a posted wake do). Thread-safe.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace fernlatch {

class SendCancel : public std::enable_shared_from_this<SendCancel> {
public:
    // Keeps a stop registered for as long as it lives. Move-only.
    class Registration {
    public:
        Registration() = default;
        ~Registration();
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        friend class SendCancel;
        Registration(std::weak_ptr<SendCancel> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
        void release() noexcept;

        std::weak_ptr<SendCancel> owner_;
        std::uint64_t id_ = 0;
    };

    SendCancel() = default;
    SendCancel(const SendCancel&) = delete;
    SendCancel& operator=(const SendCancel&) = delete;

    void cancel(std::chrono::duration<double> grace = {});
    bool cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
    // The grace the cancel gave (none before it).
    std::chrono::duration<double> grace() const;

    // Runs `stop` on the cancel; at once when cancelled already. The cancel must be held by a shared_ptr.
    [[nodiscard]] Registration onCancel(std::function<void()> stop);

private:
    mutable std::mutex lock_;
    std::atomic<bool> cancelled_{false};
    std::chrono::duration<double> grace_{};                 // under lock_
    std::uint64_t nextId_ = 1;                              // under lock_
    std::map<std::uint64_t, std::function<void()>> stops_;  // under lock_
};

namespace detail {

// Cancels the waits of the operation bound to `signal` (Asio's terminal cancellation); out of line, since
// Qt's keywords make the signal's own call a macro in headers that include Qt's.
void cancelWaits(asio::cancellation_signal& signal);

// Asio hands a spawned coroutine's result over together with a default-made one: an optional makes any
// result default-constructible.
template <class T>
asio::awaitable<std::optional<T>> optionally(asio::awaitable<T> operation) {
    co_return co_await std::move(operation);
}

}  // namespace detail

// Runs `operation` on the calling coroutine's executor, its waits cancelled (Asio's terminal cancellation)
// on the cancel: a wait so ended fails with its own error for a cancel. For steps that hold no connection
// yet to close (connecting, waking a phone); `cancel` may be null.
template <class T>
asio::awaitable<T> untilCancelled(asio::awaitable<T> operation, const std::shared_ptr<SendCancel>& cancel) {
    if (!cancel) co_return co_await std::move(operation);
    const auto executor = co_await asio::this_coro::executor;
    auto signal = std::make_shared<asio::cancellation_signal>();
    const SendCancel::Registration stopping =
        cancel->onCancel([executor, signal] { asio::post(executor, [signal] { detail::cancelWaits(*signal); }); });
    std::optional<T> result =
        co_await asio::co_spawn(executor, detail::optionally(std::move(operation)),
                                asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
    co_return std::move(*result);
}

}  // namespace fernlatch
