#include "Platform/Coroutines.h"

#include <asio/this_coro.hpp>

#include "Platform/Net/TimerDuration.h"

namespace fernlatch::platform {

asio::awaitable<void> pause(std::chrono::duration<double> length) {
    Timer timer(co_await asio::this_coro::executor, timerDuration(length));
    co_await timer.async_wait();
}

}  // namespace fernlatch::platform
