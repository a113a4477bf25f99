#include "FernLatchCore/OneOff.h"

#include "FernLatchCore/SendTransfer.h"
#include "FernLatchCore/WireConnection.h"
#include "Platform/Log.h"

#include <exception>
#include <optional>
#include <string>

namespace fernlatch {

namespace {

const platform::Logger& clipLog() {
    static const platform::Logger log("clipboard-send");
    return log;
}

std::string_view flag(bool value) {
    return value ? "true" : "false";
}

asio::awaitable<asio::ip::tcp::socket> connectWakingIfAsleep(const PeerRecord& peer, const OneOffTimings& timings,
                                                             const FcmWake::Settings& wake) {
    std::optional<SendError> warmFailure;
    try {
        co_return co_await openConnection(peer.peer_ip, peer.peer_port, timings.warmConnectTimeout);
    } catch (const SendError& error) {
        warmFailure = error;
    }
    clipLog().info("warm connect failed: " + std::string(warmFailure->what()));
    const bool needsWake = connectFailureNeedsWake(*warmFailure);
    const bool hasFcm = !peer.peer_fcm_token.empty();
    clipLog().info("needsWake=" + std::string(flag(needsWake)) + " hasFcm=" + std::string(flag(hasFcm)));
    if (!needsWake || !hasFcm) throw *warmFailure;
    clipLog().info("firing FCM wake");
    co_await wakePhone(peer.peer_fcm_token, wake, {});
    co_return co_await openConnection(peer.peer_ip, peer.peer_port, timings.postWakeConnectTimeout);
}

// Whether the phone's reply within the window is Unpair; a failed read or a frame that does not open
// counts as no reply.
asio::awaitable<bool> repliesUnpair(WireConnection& wire, TransportFramer& framer) {
    wire.idleTimeout = kOneOffReplyWindow;
    try {
        const DecodedFrame reply = framer.decode(co_await wire.receiveLengthPrefixed());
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
    WireConnection wire(co_await connectWakingIfAsleep(peer, timings, wake));
    TransportFramer framer =
        co_await initiateSecureChannel(wire, std::move(staticKey), std::move(prologue), std::move(peerKey));

    std::exception_ptr writeFailure;
    try {
        co_await wire.sendLengthPrefixed(framer.encodeJSON(message));
    } catch (const std::exception& error) {
        clipLog().info("write failed, checking for Unpair: " + std::string(error.what()));
        writeFailure = std::current_exception();
    }
    if (co_await repliesUnpair(wire, framer)) throw SendError::peerRemoved();
    if (writeFailure) std::rethrow_exception(writeFailure);
}

}  // namespace fernlatch
