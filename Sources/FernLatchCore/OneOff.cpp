#include "FernLatchCore/OneOff.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "FernLatchCore/PhoneConnections.h"
#include "FernLatchCore/PhoneDialer.h"
#include "FernLatchCore/SecureChannel.h"
#include "FernLatchCore/SendTransfer.h"
#include "FernLatchCore/WireConnection.h"
#include "Platform/Coroutines.h"
#include "Platform/Log.h"
#include "Platform/Net/TimerDuration.h"

namespace fernlatch {

namespace {

const platform::Logger& clipLog() {
    static const platform::Logger log("clipboard-send");
    return log;
}

// Ends this side's writing and waits, within the window, for the phone to end the connection. Unpair on
// the way fails the send with `peerRemoved`; an orderly end, and a phone still silent when the window
// closes (it keeps the connection open while it acts: the window is short and nothing lands), count as
// taken; a frame that does not open ends the wait like silence. A reset, or an end that left our message
// unread, means the phone did not take it and is thrown. The window never reaches past the exchange's own
// deadline.
asio::awaitable<void> awaitTaken(SecureChannel& channel, std::chrono::duration<double> window) {
    const auto deadline =
        std::min(*channel.wire().deadline, std::chrono::steady_clock::now() + platform::timerDuration(window));
    try {
        co_await awaitPhoneEnd(channel, deadline, [](const DecodedFrame& reply) {
            const auto* message = std::get_if<TransportMessage>(&reply);
            if (message != nullptr && std::holds_alternative<transport::Unpair>(*message)) {
                throw SendError::peerRemoved();
            }
        });
    } catch (const WireConnectionError& error) {
        if (error.errorCase() != WireConnectionErrorCase::deadline) throw SendError::channel(error.what());
    } catch (const TransportFramerError&) {
    }
}

// The pause before a message that a busy phone turned away tries again, once a connection to it ended: the
// phone's end of that connection reaches it a round trip later.
constexpr std::chrono::duration<double> turnedAwayPause{0.5};

// Whether the phone ended the message's connection, from its handshake on, before it took the message: a
// phone that already holds as many connections from this computer as it admits closes a further one at
// once. Not a phone that answered nothing within the exchange's limit, nor one that answered with another
// key or with Unpair.
bool turnedAway(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SendError& error) {
        const bool silent = std::string_view(error.what()).ends_with(WireConnectionError::deadline().what());
        return (error.errorCase() == SendErrorCase::noiseHandshakeFailed && !silent) ||
               error.errorCase() == SendErrorCase::channel;
    } catch (const WireConnectionError& error) {
        return error.errorCase() == WireConnectionErrorCase::eof ||
               error.errorCase() == WireConnectionErrorCase::underlying;
    } catch (...) {
        return false;
    }
}

// One connection with the message, from the connect to the phone's end.
asio::awaitable<void> exchange(const TransportMessage& message, const PeerRecord& peer,
                               const platform::X25519PrivateKey& staticKey, const Bytes& prologue, const Bytes& peerKey,
                               const OneOffTimings& timings, const FcmWake::Settings& wake) {
    const PhoneDialer dialer({
        .warmConnectTimeout = timings.warmConnectTimeout,
        .afterWake = PhoneDialer::ConnectOnce{.timeout = timings.postWakeConnectTimeout},
        // An attempt that timed out gets a second.
        .whileTaking = PhoneDialer::RetryWithin{.window = 2 * timings.exchangeLimit,
                                                .attemptTimeout = timings.exchangeLimit,
                                                .retryInterval = turnedAwayPause},
        .log = &clipLog(),
        .wake = wake,
    });
    WireConnection wire(co_await dialer.reach(peer));
    wire.deadline = std::chrono::steady_clock::now() + platform::timerDuration(timings.exchangeLimit);
    SecureChannel channel = co_await initiateSecureChannel(wire, staticKey, prologue, peerKey);
    const PhoneConnections::Mark connected = PhoneConnections::shared().connected(peer.peer_pubkey);

    std::exception_ptr writeFailure;
    try {
        co_await channel.send(message);
    } catch (const std::exception& error) {
        clipLog().info("write failed, checking for Unpair: " + std::string(error.what()));
        writeFailure = std::current_exception();
    }
    try {
        co_await awaitTaken(channel, timings.replyWindow);
    } catch (const SendError& error) {
        // When the message was not written, its own error says more than the phone's end.
        if (error.errorCase() == SendErrorCase::peerRemoved || !writeFailure) throw;
    }
    if (writeFailure) std::rethrow_exception(writeFailure);
}

}  // namespace

asio::awaitable<void> sendOneOff(TransportMessage message, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                 Bytes prologue, OneOffTimings timings, FcmWake::Settings wake) {
    const Bytes peerKey = decodePeerKey(peer);
    PhoneConnections& phones = PhoneConnections::shared();
    if (!phones.taking(peer.peer_pubkey)) {
        co_return co_await exchange(message, peer, staticKey, prologue, peerKey, timings, wake);
    }
    // A batch to the phone starts no further file while the message waits.
    const PhoneConnections::Mark waiting = phones.messageWaiting(peer.peer_pubkey);
    // Whether the last try found none of this program's connections to the phone to wait for: one that had
    // just ended may not have reached the phone yet, so that try gets one more, and then no other.
    bool noneOpen = false;
    for (;;) {
        std::exception_ptr failure;
        try {
            co_return co_await exchange(message, peer, staticKey, prologue, peerKey, timings, wake);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::size_t open = phones.connections(peer.peer_pubkey);
        if (!turnedAway(failure) || (open == 0 && std::exchange(noneOpen, true))) std::rethrow_exception(failure);
        clipLog().info("turned away by a busy phone, waiting for a free connection");
        if (open > 0) {
            noneOpen = false;
            co_await phones.awaitFewerConnections(peer.peer_pubkey, open, std::chrono::steady_clock::time_point::max());
        }
        co_await platform::pause(turnedAwayPause);
    }
}

}  // namespace fernlatch
