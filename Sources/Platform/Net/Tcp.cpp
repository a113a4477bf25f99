#include "Platform/Net/Tcp.h"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <tuple>

#include "Platform/Coroutines.h"
#include "Platform/Net/TimerDuration.h"

namespace fernlatch::platform {

using asio::ip::tcp;

namespace {

// Shared by the waiting coroutine and the attempt it starts. The attempt holds it too, so the waiter
// can leave at its deadline while a name lookup is still blocked in the system resolver.
struct PendingConnect {
    explicit PendingConnect(const asio::any_io_executor& executor)
        : resolver(executor), socket(executor), wake(executor) {}

    tcp::resolver resolver;
    tcp::socket socket;
    // The waiter sleeps on it until the deadline; the attempt expires it early when it ends.
    Timer wake;
    // Set once the attempt has ended.
    std::optional<std::error_code> outcome;
};

asio::awaitable<void> attempt(std::shared_ptr<PendingConnect> pending, std::string host, std::uint16_t port) {
    std::error_code error;
    const asio::ip::address address = asio::ip::make_address(host, error);
    if (!error) {
        // A phone is reached by its address: no lookup, whose resolver thread would add a hop to every
        // connection.
        std::tie(error) = co_await pending->socket.async_connect(tcp::endpoint(address, port), reportingAwaitable);
    } else {
        tcp::resolver::results_type endpoints;
        std::tie(error, endpoints) = co_await pending->resolver.async_resolve(
            host, std::to_string(port), tcp::resolver::numeric_service, reportingAwaitable);
        if (!error) {
            std::tie(error, std::ignore) = co_await asio::async_connect(pending->socket, endpoints, reportingAwaitable);
        }
    }
    pending->outcome = error;
    // Expiring (rather than cancelling) also releases a wait that has not begun yet.
    pending->wake.expires_at(Timer::time_point::min());
}

void setIntOption(tcp::socket& socket, int level, int name, int value) {
    if (::setsockopt(socket.native_handle(), level, name, &value, sizeof value) != 0) {
        throw NetError::failed(std::error_code(errno, std::system_category()));
    }
}

}  // namespace

asio::awaitable<tcp::socket> connectTcp(std::string host, std::uint16_t port, std::chrono::duration<double> timeout) {
    if (port == 0) {
        throw NetError::invalidPort(port);
    }
    auto executor = co_await asio::this_coro::executor;
    auto pending = std::make_shared<PendingConnect>(executor);
    if (timeout > timeout.zero()) {
        pending->wake.expires_after(timerDuration(timeout));
    } else {
        pending->wake.expires_at(Timer::time_point::max());
    }
    asio::co_spawn(executor, attempt(pending, std::move(host), port), asio::detached);

    auto [waitError] = co_await pending->wake.async_wait();
    if (!pending->outcome) {
        pending->resolver.cancel();
        std::error_code ignored;
        pending->socket.close(ignored);
        // A wait that ended without reaching its expiry was cancelled by our caller.
        throw waitError ? NetError::cancelled() : NetError::timedOut();
    }
    if (*pending->outcome == asio::error::operation_aborted) {
        throw NetError::cancelled();
    }
    if (*pending->outcome) {
        throw NetError::failed(*pending->outcome);
    }
    closeOnExec(pending->socket.native_handle());
    std::error_code error;
    pending->socket.set_option(tcp::no_delay(true), error);
    if (error) {
        throw NetError::failed(error);
    }
    co_return std::move(pending->socket);
}

tcp::acceptor listenTcp(const asio::any_io_executor& executor, std::uint16_t port) {
    try {
        tcp::acceptor acceptor(executor, tcp::endpoint(tcp::v4(), port), /*reuse_addr=*/true);
        closeOnExec(acceptor.native_handle());
        return acceptor;
    } catch (const std::system_error& error) {
        throw NetError::failed(error.code());
    }
}

void closeOnExec(int descriptor) {
    ::fcntl(descriptor, F_SETFD, ::fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
}

void closeListener(tcp::acceptor& acceptor) {
    std::error_code ignored;
    const int descriptor = acceptor.release(ignored);  // out of the reactor, its accepts aborted
    if (descriptor >= 0) ::close(descriptor);
    acceptor.close(ignored);
}

void setKeepAlive(tcp::socket& socket, int idleSeconds, int intervalSeconds, int probes) {
    setIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    setIntOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, idleSeconds);
    setIntOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, intervalSeconds);
    setIntOption(socket, IPPROTO_TCP, TCP_KEEPCNT, probes);
}

void acknowledgeAtOnce(tcp::socket& socket) noexcept {
    const int on = 1;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void limitUnsentBytes(tcp::socket& socket, int bytes) noexcept {
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes);
}

void setResetOnClose(tcp::socket& socket, bool reset) noexcept {
    // Set beside Asio, which would turn a linger it set itself off again when it destroys the socket.
    const linger lingering{.l_onoff = reset ? 1 : 0, .l_linger = 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering);
}

bool connectionEnded(int fd) {
    if (fd < 0) return true;
    pollfd watch{fd, POLLRDHUP, 0};
    if (::poll(&watch, 1, 0) <= 0) return false;
    return (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::string endpointText(const tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    const auto host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

}  // namespace fernlatch::platform
