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

// Whether the phone's reply within the window is Unpair; a failed read or a frame that does not open
// counts as no reply. The window bounds the whole reply, however its bytes are paced, and never reaches
// past the exchange's own deadline.
asio::awaitable<bool> repliesUnpair(SecureChannel& channel, std::chrono::duration<double> window) {
    auto& deadline = channel.wire().deadline;
    deadline = std::min(*deadline, std::chrono::steady_clock::now() + platform::timerDuration(window));
    try {
        const DecodedFrame reply = co_await channel.receive();
        const auto* message = std::get_if<TransportMessage>(&reply);
        co_return message != nullptr&& std::holds_alternative<transport::Unpair>(*message);
    } catch (const std::exception&) {
        co_return false;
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
    if (co_await repliesUnpair(channel, timings.replyWindow)) throw SendError::peerRemoved();
    if (writeFailure) std::rethrow_exception(writeFailure);
}

}  // namespace fernlatch
