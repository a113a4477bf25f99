#include "FernLatchCore/OneOff.h"

#include <algorithm>
#include <exception>
#include <string>

#include "FernLatchCore/PhoneDialer.h"
#include "FernLatchCore/SecureChannel.h"
#include "FernLatchCore/SendTransfer.h"
#include "FernLatchCore/WireConnection.h"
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

}  // namespace

asio::awaitable<void> sendOneOff(TransportMessage message, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                 Bytes prologue, OneOffTimings timings, FcmWake::Settings wake) {
    Bytes peerKey = decodePeerKey(peer);
    const PhoneDialer dialer({
        .warmConnectTimeout = timings.warmConnectTimeout,
        .afterWake = PhoneDialer::ConnectOnce{.timeout = timings.postWakeConnectTimeout},
        .log = &clipLog(),
        .wake = std::move(wake),
    });
    WireConnection wire(co_await dialer.reach(peer));
    wire.deadline = std::chrono::steady_clock::now() + platform::timerDuration(timings.exchangeLimit);
    SecureChannel channel =
        co_await initiateSecureChannel(wire, std::move(staticKey), std::move(prologue), std::move(peerKey));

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

}  // namespace fernlatch
