/*
 * The Noise XX handshake over a wire connection in either role, and the sealed traffic after it.
 * initiate() and respond() both run shakeHands, which alternates length-prefixed writes and reads
 * by role, turns any failure of the three messages into handshakeFailed, and finalizes the
 * handshake into a TransportFramer. The constructor copies the authenticated remote static key and
 * its Base64 text from that framer's session. Only initiate() checks that key; respond() leaves
 * the check to its caller. send(), sendFileBytes() and receive() then pass frames between the
 * framer and the wire.
 */
#include "FernLatchCore/SecureChannel.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "FernLatchCore/NoiseXX.h"
#include "Platform/Base64.h"

namespace fernlatch {

SecureChannelError::SecureChannelError(Case errorCase, const std::string& text, std::string_view reason)
    : CaseError(errorCase, text), reason_(reason) {}

SecureChannelError SecureChannelError::handshakeFailed(std::string_view reason) {
    return {Case::handshakeFailed, "noise handshake failed: " + std::string(reason), reason};
}

SecureChannelError SecureChannelError::unauthorizedPeer() {
    return {Case::unauthorizedPeer, "remote pubkey \u2260 paired peer", {}};
}

namespace {

// The three handshake messages of `role`; any failure of theirs is handshakeFailed. The split into
// transport ciphers passes its error on unchanged.
asio::awaitable<TransportFramer> shakeHands(WireConnection& wire, NoiseRole role, platform::X25519PrivateKey staticKey,
                                            Bytes prologue, std::function<void()> onFirstMessage = {}) {
    NoiseHandshake handshake(role, staticKey, prologue);
    try {
        for (int message = 0; message < 3; ++message) {
            // The initiator writes the first and the last message, the responder the middle one.
            const bool writes = (message != 1) == (role == NoiseRole::initiator);
            if (writes) {
                const Bytes sent = handshake.writeMessage({});
                co_await wire.sendLengthPrefixed(sent);
            } else {
                // The cap is passed to the wire so that an oversized announced length fails before
                // its body is read.
                handshake.readMessage(co_await wire.receiveLengthPrefixed(SecureChannel::maxHandshakeFrameBytes));
                // Only the reader of message 0, the responder, calls this, and only after that
                // message was read and processed whole.
                if (message == 0 && onFirstMessage) onFirstMessage();
            }
        }
    } catch (const std::exception& error) {
        // finalize() lies outside this try, so an error from the split reaches the caller
        // unchanged.
        throw SecureChannelError::handshakeFailed(error.what());
    }
    co_return TransportFramer(std::move(handshake).finalize());
}

}  // namespace

SecureChannel::SecureChannel(WireConnection& wire, TransportFramer framer) : wire_(&wire), framer_(std::move(framer)) {
    const auto& raw = framer_.session().remoteStaticPublicKey().raw();
    peerKey_.assign(raw.begin(), raw.end());
    peerKeyBase64_ = platform::base64Encode(peerKey_);
}

asio::awaitable<SecureChannel> SecureChannel::initiate(WireConnection& wire, platform::X25519PrivateKey staticKey,
                                                       Bytes prologue, Bytes expectedPeerKey) {
    SecureChannel channel(wire,
                          co_await shakeHands(wire, NoiseRole::initiator, std::move(staticKey), std::move(prologue)));
    // The channel is dropped on a mismatch; a key of another length never matches.
    if (!channel.peerIs(expectedPeerKey)) throw SecureChannelError::unauthorizedPeer();
    co_return channel;
}

asio::awaitable<SecureChannel> SecureChannel::respond(WireConnection& wire, platform::X25519PrivateKey staticKey,
                                                      Bytes prologue, std::function<void()> onFirstMessage) {
    co_return SecureChannel(wire, co_await shakeHands(wire, NoiseRole::responder, std::move(staticKey),
                                                      std::move(prologue), std::move(onFirstMessage)));
}

bool SecureChannel::peerIs(ByteView key) const noexcept {
    return constantTimeEquals(peerKey_, key);
}

bool SecureChannel::peerIsAmong(const std::vector<Bytes>& keys) const noexcept {
    return std::any_of(keys.begin(), keys.end(), [this](const Bytes& key) { return peerIs(key); });
}

asio::awaitable<void> SecureChannel::send(const TransportMessage& message) {
    // Because send() is not itself a coroutine, encodeJSON seals now and takes its nonce in call
    // order, before the returned send is awaited.
    return sendSealed(*wire_, framer_.encodeJSON(message));
}

asio::awaitable<void> SecureChannel::sendFileBytes(ByteView bytes) {
    return sendSealed(*wire_, framer_.encodeBinary(bytes));
}

asio::awaitable<void> SecureChannel::sendSealed(WireConnection& wire, Bytes frame) {
    co_await wire.sendLengthPrefixed(frame);
}

asio::awaitable<DecodedFrame> SecureChannel::receive() {
    // Unlike the handshake reads, this passes no size cap to the wire.
    co_return framer_.decode(co_await wire_->receiveLengthPrefixed());
}

bool constantTimeEquals(ByteView a, ByteView b) noexcept {
    if (a.size() != b.size()) return false;
    std::uint8_t difference = 0;
    // ORing XORs keeps any mismatch without branching: {1,2} against {1,3} gives 0|1 = 1, so they
    // are unequal.
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace fernlatch
