// Reaching a paired phone over TCP: a first ("warm") connect to the address in its peer record and,
// when the phone does not answer because it sleeps, a push wake and connects again. The file sender and
// the one-off sender share it and differ only in what follows the wake: attempts until a window has
// passed, or a single attempt.
//
//     const PhoneDialer dialer({.warmConnectTimeout = 0.5s,
//                               .afterWake = PhoneDialer::RetryWithin{.window = 15s, .attemptTimeout = 1s,
//                                                                     .retryInterval = 0.5s},
//                               .onWaking = [&] { progress.onWaking(); }});
//     WireConnection wire(co_await dialer.reach(peer));
//
// A phone that is taking files (PhoneConnections.h) is awake: a connect to it that takes long waits behind
// the link's bytes, so with a plan for it (whileTaking) it gets attempts of that plan and no wake.
// Otherwise, a phone counts as asleep when the warm connect fails with a `network` error whose text says
// "timed out" or "refused" and its record has a push token; any other failure of the warm connect ends the
// dial unchanged. The wake goes through a push client made for this one wake (FcmWake); once the push service
// took the message, onWaking is called and the dialer pauses 0.5 s while the phone starts listening. A
// failed wake is SendError `network` "FCM wake failed: " + the push client's description. Every connect
// failure is SendError `network` (see openConnection).
//
// A dialer keeps nothing between calls; reach() runs on the calling coroutine's executor, which must be
// a strand (the socket is bound to it).
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "FernLatchCore/FcmWake.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/SendError.h"

namespace fernlatch::platform {
class Logger;
}

namespace fernlatch {

// A TCP connection to host:port with no-delay on, bound to the calling coroutine's executor. A timeout of
// zero or less waits without limit. Fails only with SendError `network`: "invalid port N" for a port
// outside 1…65535, the system's description of a failed connect ("Connection refused"), "connect timed
// out" or "connection cancelled".
asio::awaitable<asio::ip::tcp::socket> openConnection(std::string host, std::int64_t port,
                                                      std::chrono::duration<double> timeout);

// Whether a failed connect means a sleeping phone worth a push wake: a `network` error whose text says
// "timed out" or "refused".
bool connectFailureNeedsWake(const SendError& error);

class PhoneDialer {
public:
    using Seconds = std::chrono::duration<double>;

    // Attempts of `attemptTimeout` each, with a pause of `retryInterval` after each failed one, until `window`
    // has passed (after a wake, counted from the end of the pause after the push); then the last attempt's
    // failure ends the dial. After a wake without time left at the start: "connect timed out after wake".
    struct RetryWithin {
        Seconds window;
        Seconds attemptTimeout;
        Seconds retryInterval;
    };

    // After the wake: one attempt of `timeout`, whose failure ends the dial.
    struct ConnectOnce {
        Seconds timeout;
    };

    struct Plan {
        Seconds warmConnectTimeout{0.5};
        std::variant<RetryWithin, ConnectOnce> afterWake = ConnectOnce{Seconds(5.0)};
        // For a phone that is taking files, in place of the warm connect and the wake; none: as any phone.
        std::optional<RetryWithin> whileTaking{};
        // Called once the push service accepted the wake; may be empty.
        std::function<void()> onWaking{};
        // Told the warm connect's failure, the wake decision and the wake; none when absent.
        const platform::Logger* log = nullptr;
        FcmWake::Settings wake = FcmWake::defaultSettings();
    };

    explicit PhoneDialer(Plan plan) : plan_(std::move(plan)) {}

    // Connects to the phone of `peer` (its peer_ip, peer_port and peer_fcm_token), waking it when it
    // sleeps; see the top of this file.
    asio::awaitable<asio::ip::tcp::socket> reach(PeerRecord peer) const;

private:
    asio::awaitable<void> wake(std::string token) const;
    asio::awaitable<asio::ip::tcp::socket> retryWithin(const PeerRecord& peer, RetryWithin retry) const;

    Plan plan_;
};

}  // namespace fernlatch
