// The secure channel of one transfer connection: the Noise XX handshake in either role over a wire
// connection, the check of the phone's static key, then sealed messages and file bytes both ways.
//
//     WireConnection wire(co_await dialer.reach(peer));
//     SecureChannel channel = co_await SecureChannel::initiate(wire, staticKey, prologue, pairedKey);
//     const TransportMessage done = transport::Done{};
//     co_await channel.send(done);
//     DecodedFrame reply = co_await channel.receive();
//
//     SecureChannel channel = co_await SecureChannel::respond(wire, staticKey, prologue);
//     if (!channel.peerIsAmong(pairedKeys)) throw ReceiveError::unauthorizedPeer();
//
// Each handshake message is one wire frame with an empty payload; a message announced larger than
// maxHandshakeFrameBytes ends the handshake before its body is read, so a peer that has not proved its
// key yet can make this side hold no more than that. Every failure of the three messages is
// SecureChannelError `handshakeFailed` with the underlying text ("wire EOF before expected bytes");
// the initiator's key check fails with `unauthorizedPeer`, and the responder leaves the check to its
// caller, whose rules (removed, paired or unknown phones) differ. Callers word both cases in their own
// errors. After the handshake, send() and receive() fail with the unchanged WireConnectionError and
// TransportFramerError.
//
// A channel borrows its wire connection, which must outlive it, and runs on the wire's strand: one
// coroutine drives it, with at most one send and one receive in flight.
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "FernLatchCore/TransportFrame.h"
#include "FernLatchCore/WireConnection.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"
#include "Platform/Error.h"

namespace fernlatch {

enum class SecureChannelErrorCase {
    handshakeFailed,   // a handshake message could not be written, sent, received or read
    unauthorizedPeer,  // the responder's static key is not the expected one
};

class SecureChannelError : public CaseError<SecureChannelErrorCase> {
public:
    static SecureChannelError handshakeFailed(std::string_view reason);  // "noise handshake failed: " + reason
    static SecureChannelError unauthorizedPeer();                        // "remote pubkey ≠ paired peer"

    // The underlying text of `handshakeFailed`; empty for `unauthorizedPeer`.
    const std::string& reason() const noexcept { return reason_; }

private:
    SecureChannelError(Case errorCase, const std::string& text, std::string_view reason);

    std::string reason_;
};

class SecureChannel {
public:
    static constexpr std::size_t maxHandshakeFrameBytes = 64 * 1024;

    // The handshake as initiator (write, read, write), then the check of the responder's static key
    // against `expectedPeerKey` (raw bytes; another length never matches).
    static asio::awaitable<SecureChannel> initiate(WireConnection& wire, platform::X25519PrivateKey staticKey,
                                                   Bytes prologue, Bytes expectedPeerKey);

    // The handshake as responder (read, write, read). The initiator's key is not checked here.
    // `onFirstMessage`, when given, is called once the initiator's first message has been read whole.
    static asio::awaitable<SecureChannel> respond(WireConnection& wire, platform::X25519PrivateKey staticKey,
                                                  Bytes prologue, std::function<void()> onFirstMessage = {});

    // The peer's static key as the handshake authenticated it: 32 raw bytes, and their Base64 text (the
    // `peer_pubkey` form).
    const Bytes& peerKey() const noexcept { return peerKey_; }
    const std::string& peerKeyBase64() const noexcept { return peerKeyBase64_; }

    // Whether the peer's key is `key`, compared without an early exit.
    bool peerIs(ByteView key) const noexcept;
    bool peerIsAmong(const std::vector<Bytes>& keys) const noexcept;

    // Seals `message` at once (its nonce is taken now) and returns the send of the sealed frame. Name a
    // message before the co_await that sends it (Platform/Coroutines.h).
    asio::awaitable<void> send(const TransportMessage& message);
    // The same for a frame of file bytes.
    asio::awaitable<void> sendFileBytes(ByteView bytes);

    // The next frame, opened. A file's frames are received into kept buffers and opened where they lie
    // with the wire's and the framer's own in-place forms.
    asio::awaitable<DecodedFrame> receive();

    WireConnection& wire() noexcept { return *wire_; }
    TransportFramer& framer() noexcept { return framer_; }

private:
    SecureChannel(WireConnection& wire, TransportFramer framer);

    static asio::awaitable<void> sendSealed(WireConnection& wire, Bytes frame);

    WireConnection* wire_;
    TransportFramer framer_;
    Bytes peerKey_;
    std::string peerKeyBase64_;
};

// Compares every byte of equal-length inputs without an early exit; inputs of different lengths are
// unequal at once (the length is no secret).
bool constantTimeEquals(ByteView a, ByteView b) noexcept;

}  // namespace fernlatch
