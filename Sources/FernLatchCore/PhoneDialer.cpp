/*
 * Dials a phone's TCP address, choosing among three paths. A phone taking files gets timed
 * retries; otherwise a short warm connect is tried. If that fails as a timeout or refusal and the
 * record has a push token, the phone is woken and connected again by the plan's after-wake
 * variant. openConnection checks the port and turns each net failure into a SendError network.
 */
#include "FernLatchCore/PhoneDialer.h"

#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "FernLatchCore/PhoneConnections.h"
#include "Platform/Coroutines.h"
#include "Platform/Log.h"
#include "Platform/Net/NetError.h"
#include "Platform/Net/Tcp.h"
#include "Platform/Net/TimerDuration.h"

namespace fernlatch {

using asio::ip::tcp;
using Seconds = PhoneDialer::Seconds;

namespace {

using Clock = std::chrono::steady_clock;

// Given to the phone after the push, before the next connect, while the phone starts listening.
constexpr Seconds wakePause{0.5};

std::string_view flag(bool value) {
    return value ? "true" : "false";
}

// A push client is built for this one wake and goes when it ends.
asio::awaitable<void> pushWake(std::string token, FcmWake::Settings settings) {
    FcmWake client(std::move(settings));
    co_await client.sendWake(std::move(token));
}

SendError connectFailed(const platform::NetError& error) {
    return SendError::network(error.what());
}

SendError wakeFailed(const std::exception& error) {
    return SendError::network("FCM wake failed: " + std::string(error.what()));
}

}  // namespace

// The port is checked before narrowing to 16 bits; port 70000 throws "invalid port" instead of
// wrapping to 4464.
asio::awaitable<tcp::socket> openConnection(std::string host, std::int64_t port, Seconds timeout) {
    if (port <= 0 || port > 65535) throw SendError::network(platform::NetError::invalidPort(port).what());
    co_return co_await platform::translateFailure<platform::NetError>(
        platform::connectTcp(std::move(host), static_cast<std::uint16_t>(port), timeout), &connectFailed);
}

// "Connection refused" matches on "refused" and "connect timed out" on "timed out"; any other
// network text, or any other case, means no wake.
bool connectFailureNeedsWake(const SendError& error) {
    if (error.errorCase() != SendErrorCase::network) return false;
    const std::string_view text = error.what();
    return text.find("timed out") != std::string_view::npos || text.find("refused") != std::string_view::npos;
}

asio::awaitable<tcp::socket> PhoneDialer::reach(PeerRecord peer) const {
    // A taking phone skips both the warm connect and the wake.
    if (plan_.whileTaking && PhoneConnections::shared().taking(peer.peer_pubkey)) {
        co_return co_await retryWithin(peer, *plan_.whileTaking);
    }
    // The failure is kept outside the handler because C++ forbids co_await inside a catch block,
    // and the code below awaits.
    std::optional<SendError> warmFailure;
    try {
        co_return co_await openConnection(peer.peer_ip, peer.peer_port, plan_.warmConnectTimeout);
    } catch (const SendError& error) {
        warmFailure = error;
    }
    const bool needsWake = connectFailureNeedsWake(*warmFailure);
    const bool hasToken = !peer.peer_fcm_token.empty();
    if (plan_.log) {
        plan_.log->info("warm connect failed: " + std::string(warmFailure->what()));
        plan_.log->info("needsWake=" + std::string(flag(needsWake)) + " hasFcm=" + std::string(flag(hasToken)));
    }
    // The warm connect's own error is rethrown unchanged.
    if (!needsWake || !hasToken) throw *warmFailure;
    co_await wake(peer.peer_fcm_token);
    if (const auto* once = std::get_if<ConnectOnce>(&plan_.afterWake)) {
        co_return co_await openConnection(peer.peer_ip, peer.peer_port, once->timeout);
    }
    const auto& retry = std::get<RetryWithin>(plan_.afterWake);
    // A window of zero or less allows no attempt at all.
    if (!(retry.window > Seconds::zero())) throw SendError::network("connect timed out after wake");
    co_return co_await retryWithin(peer, retry);
}

asio::awaitable<void> PhoneDialer::wake(std::string token) const {
    if (plan_.log) plan_.log->info("firing FCM wake");
    co_await platform::translateFailure<std::exception>(pushWake(std::move(token), plan_.wake), &wakeFailed);
    if (plan_.onWaking) plan_.onWaking();
    co_await platform::pause(wakePause);
}

asio::awaitable<tcp::socket> PhoneDialer::retryWithin(const PeerRecord& peer, RetryWithin retry) const {
    // The deadline is fixed when the call starts; after a wake, that is after the pause.
    const auto deadline = Clock::now() + platform::timerDuration(retry.window);
    while (true) {
        std::optional<SendError> failure;
        try {
            co_return co_await openConnection(peer.peer_ip, peer.peer_port, retry.attemptTimeout);
        } catch (const SendError& error) {
            failure = error;
        }
        // The pause comes before the deadline check, so at least one attempt is always made. With
        // a 15 s window, 1 s attempts and a 0.5 s interval, rounds that time out take about 1.5 s
        // each, about ten before the last failure is thrown.
        co_await platform::pause(retry.retryInterval);
        if (Clock::now() >= deadline) throw *failure;
    }
}

}  // namespace fernlatch
