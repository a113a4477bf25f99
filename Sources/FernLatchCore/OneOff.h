// One-off messages: one TransportMessage (clipboard text, an unpair notice) to one paired phone on a
// connection of its own.
//
//     const TransportMessage clip = transport::Clipboard{text, "text/plain"};
//     co_await sendOneOff(clip, peer, KeyVault().loadOrCreate(), prologue);
//
// Connect (a phone that refuses or does not answer and has a push token is woken and tried once more),
// handshake as initiator, key check, one sealed JSON frame; then this side ends its writing and waits up to
// 1.5 s in all, every read within one limit counted from the connection, for the phone to end the connection.
// A phone that is taking files (PhoneConnections.h) is awake: its connect gets the exchange's limit and a
// second try, and no wake. It may hold as many of this computer's connections as it admits, and then closes
// the message's at once: while it holds any, a message it turned away so waits for one of them to end and
// goes again, and a batch to the phone starts no further file while the message waits. Unpair on the way,
// from a phone that removed this desktop, is reported as SendError `peerRemoved`. An orderly end and a phone
// still silent at the end of the window count as delivered (any other reply is ignored); a reset, or an end
// that left the message unread, means the phone did not take it: SendError `channel` with the wire's text.
// When the message could not be written and no Unpair came back, the write's own error is thrown, so the
// caller never takes an unsent message for delivered. Nothing is kept between calls; several calls may run at
// once.
//
// Must run on a strand (CoreRuntime::spawn gives one). Fails with SendError (see SendTransfer.h), with
// the unchanged error of the handshake's finalisation, or with the write's error as above.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>

#include "FernLatchCore/FcmWake.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/TransportFrame.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"

namespace fernlatch {

struct OneOffTimings {
    // The first attempt.
    std::chrono::duration<double> warmConnectTimeout{0.5};
    // The single attempt after a wake.
    std::chrono::duration<double> postWakeConnectTimeout{5.0};
    // How long the sender waits, after its message, for the phone to end the connection.
    std::chrono::duration<double> replyWindow{1.5};
    // From the connection to the end of the reply, at most: a phone that takes the connection and then
    // stays silent ends the send (SendError noiseHandshakeFailed "… wire connection took too long").
    std::chrono::duration<double> exchangeLimit{10.0};
};

asio::awaitable<void> sendOneOff(TransportMessage message, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                 Bytes prologue, OneOffTimings timings = {},
                                 FcmWake::Settings wake = FcmWake::defaultSettings());

}  // namespace fernlatch
