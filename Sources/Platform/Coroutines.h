// What the engine's coroutines share: waits that report instead of throwing, the pause, the translation
// of one component's failure into another's, and the one rule every coroutine call must keep.
//
//     Timer deadline(co_await asio::this_coro::executor);       // its waits report by default:
//     auto [error] = co_await deadline.async_wait();             // std::tuple<std::error_code>
//     auto [error, count] = co_await asio::async_read(socket, buffer, reportingAwaitable);
//     co_await pause(std::chrono::duration<double>(0.5));         // an interrupted pause counts as finished
//     co_return co_await translateFailure<NetError>(connectTcp(host, port, timeout), &networkError);
//
// The rule. A full expression that contains a co_await must not create a temporary by aggregate
// initialisation: a braced struct such as a message (`transport::FileOffer{…}`, `transport::Done{}`) or
// a request, or a lambda (its closure is one). g++ 12 destroys such a temporary twice, wherever it stands
// in the expression and whatever it is passed to. That is harmless for a type with nothing to destroy
// (an empty message, a struct of numbers) and frees memory twice for one that owns any:
//
//     co_await channel.send(transport::FileOffer{name, size, mime, id});   // the strings are freed twice
//
//     const TransportMessage offer = transport::FileOffer{name, size, mime, id};   // name it first
//     co_await channel.send(offer);
//
// Temporaries made by a constructor or returned by a function are destroyed once, as is everything
// built in an earlier statement. Tests/PlatformTests/CoroutinesTests.cpp reproduces the fault.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <utility>

namespace fernlatch::platform {

// The completion token of a wait whose failure is a value to look at: the wait gives a tuple of the
// error code and the results instead of throwing.
using ReportingAwaitable = asio::experimental::as_tuple_t<asio::use_awaitable_t<>>;
inline constexpr ReportingAwaitable reportingAwaitable{};

// A steady timer whose waits take ReportingAwaitable when given no token.
using Timer = ReportingAwaitable::as_default_on_t<asio::steady_timer>;

// Waits `length` on the calling coroutine's executor (timerDuration's limits apply); an interrupted pause
// counts as finished.
asio::awaitable<void> pause(std::chrono::duration<double> length);

// Runs `operation` and throws `translate(failure)` in place of a failure of type Failure; its result and
// every other failure pass unchanged.
template <class Failure, class T, class Translate>
asio::awaitable<T> translateFailure(asio::awaitable<T> operation, Translate translate) {
    try {
        co_return co_await std::move(operation);
    } catch (const Failure& failure) {
        throw translate(failure);
    }
}

}  // namespace fernlatch::platform
