// Why a send to a phone failed: the error of the file sender, the one-off sender and the dialer they
// share. what() is the sentence shown to the user, a fixed prefix and the payload, or a fixed sentence:
//
//     catch (const SendError& error) {
//         if (error.errorCase() == SendErrorCase::declined) ...   // "the phone declined the file."
//     }
#pragma once

#include <string_view>

#include "Platform/Error.h"

namespace fernlatch {

class SecureChannelError;

enum class SendErrorCase {
    fileMissing,
    fileRead,
    fileStalled,  // a step on the file's disk did not end within the read limit: the disk stopped answering
    fileChanged,  // the file's size or modification time is no longer what its offer said
    network,
    noiseHandshakeFailed,
    unexpectedFrame,
    malformedResume,
    unauthorizedPeer,
    cancelled,
    peerRemoved,
    declined,
    channel,     // the connection failed after the handshake: the wire's, framer's or ciphers' own error
    unanswered,  // the phone held the connection and did not answer within the limit
};

class SendError : public CaseError<SendErrorCase> {
public:
    using CaseError::CaseError;

    static SendError fileMissing(std::string_view path);
    static SendError fileRead(std::string_view text);
    static SendError fileStalled(std::string_view path);
    static SendError fileChanged(std::string_view path);
    static SendError network(std::string_view text);
    static SendError noiseHandshakeFailed(std::string_view text);
    static SendError unexpectedFrame(std::string_view text);
    static SendError malformedResume(std::string_view text);
    static SendError unauthorizedPeer();
    static SendError cancelled();
    static SendError peerRemoved();
    static SendError declined();
    // The underlying error's text, unchanged.
    static SendError channel(std::string_view text);
    // "no answer from the phone " + what it did not answer ("to the handshake", "to the offer").
    static SendError unanswered(std::string_view what);

    // The initiator's handshake failure in the sender's words: `noiseHandshakeFailed` with the
    // underlying text, or `unauthorizedPeer`.
    static SendError from(const SecureChannelError& error);
};

}  // namespace fernlatch
