/*
 * Builds each SendError case together with its message. Most cases put a short label before the
 * given path or text, so fileMissing("a.jpg") reads "file missing: a.jpg". unauthorizedPeer,
 * cancelled, peerRemoved and declined carry fixed text.
 */
#include "FernLatchCore/SendError.h"

#include <string>

#include "FernLatchCore/SecureChannel.h"

namespace fernlatch {

SendError SendError::fileMissing(std::string_view path) {
    return {Case::fileMissing, "file missing: " + std::string(path)};
}
SendError SendError::fileRead(std::string_view text) {
    return {Case::fileRead, "file read: " + std::string(text)};
}
SendError SendError::fileStalled(std::string_view path) {
    return {Case::fileStalled, "file stalled: " + std::string(path)};
}
SendError SendError::fileChanged(std::string_view path) {
    return {Case::fileChanged, "file changed: " + std::string(path)};
}
SendError SendError::network(std::string_view text) {
    return {Case::network, "network: " + std::string(text)};
}
SendError SendError::noiseHandshakeFailed(std::string_view text) {
    return {Case::noiseHandshakeFailed, "noise handshake: " + std::string(text)};
}
SendError SendError::unexpectedFrame(std::string_view text) {
    return {Case::unexpectedFrame, "unexpected frame: " + std::string(text)};
}
SendError SendError::malformedResume(std::string_view text) {
    return {Case::malformedResume, "malformed Resume: " + std::string(text)};
}
SendError SendError::unauthorizedPeer() {
    return {Case::unauthorizedPeer, "remote pubkey \u2260 paired peer"};
}
SendError SendError::cancelled() {
    return {Case::cancelled, "cancelled by user"};
}
SendError SendError::peerRemoved() {
    return {Case::peerRemoved, "the phone removed this Mac. Pair again to send to it."};
}
SendError SendError::declined() {
    return {Case::declined, "the phone declined the file."};
}

// No label is added, so the text reads exactly as the caller gave it.
SendError SendError::channel(std::string_view text) {
    return {Case::channel, std::string(text)};
}

// `what` follows the fixed words, so "to the offer" gives "no answer from the phone to the offer".
SendError SendError::unanswered(std::string_view what) {
    return {Case::unanswered, "no answer from the phone " + std::string(what)};
}

// Only a SecureChannelError of case unauthorizedPeer keeps that case; every other case becomes
// noiseHandshakeFailed carrying the error's reason.
SendError SendError::from(const SecureChannelError& error) {
    if (error.errorCase() == SecureChannelErrorCase::unauthorizedPeer) return unauthorizedPeer();
    return noiseHandshakeFailed(error.reason());
}

}  // namespace fernlatch
