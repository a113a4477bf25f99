/*
 * Builds the errors that the receive paths throw, and measures how long a transfer took. Each
 * factory pairs a case with a fixed prefix and a payload: what() is the prefix followed by the
 * payload, and payload() keeps only the part after the prefix.
 */
#include "FernLatchCore/ReceiveResults.h"

#include <string>

#include "FernLatchCore/SecureChannel.h"

namespace fernlatch {

double elapsedSeconds(std::optional<std::chrono::steady_clock::time_point> start,
                      std::optional<std::chrono::steady_clock::time_point> end) {
    // A missing reading or an end before the start gives 0, so durationSeconds is never negative.
    if (!start || !end || *end < *start) return 0;
    return std::chrono::duration<double>(*end - *start).count();
}

ReceiveError::ReceiveError(Case errorCase, std::string_view prefix, std::string_view payload)
    : CaseError(errorCase, std::string(prefix) + std::string(payload)), payload_(payload) {}

ReceiveError ReceiveError::listenerStartFailed(std::string_view text) {
    return {Case::listenerStartFailed, "listener start failed: ", text};
}

ReceiveError ReceiveError::wire(std::string_view text) {
    return {Case::wire, "wire: ", text};
}

ReceiveError ReceiveError::noiseHandshakeFailed(std::string_view text) {
    return {Case::noiseHandshakeFailed, "noise handshake failed: ", text};
}

ReceiveError ReceiveError::protocolViolation(std::string_view text) {
    return {Case::protocolViolation, "protocol violation: ", text};
}

ReceiveError ReceiveError::fileWriteFailed(std::string_view text) {
    return {Case::fileWriteFailed, "file write failed: ", text};
}

ReceiveError ReceiveError::timedOut() {
    return {Case::timedOut, "timed out", ""};
}

ReceiveError ReceiveError::unauthorizedPeer() {
    return {Case::unauthorizedPeer, "remote pubkey \u2260 paired peer", ""};
}

ReceiveError ReceiveError::notEnoughSpace(std::int64_t needed, std::int64_t available) {
    return {Case::noSpace, "not enough space: ",
            std::to_string(needed) + " bytes needed, " + std::to_string(available) + " bytes free"};
}

ReceiveError ReceiveError::diskFull(std::string_view reason) {
    // Shares fileWriteFailed's prefix but carries the noSpace case, so callers must tell them
    // apart by errorCase(), not by the text.
    return {Case::noSpace, "file write failed: ", reason};
}

ReceiveError ReceiveError::diskFailed(std::string_view reason) {
    return {Case::diskFailed, "file write failed: ", reason};
}

ReceiveError ReceiveError::folderBusy() {
    return {Case::folderBusy, "receive folder busy: earlier files still wait for its disk", ""};
}

ReceiveError ReceiveError::from(const SecureChannelError& error) {
    // Only unauthorizedPeer keeps its own case; every other secure channel error becomes
    // noiseHandshakeFailed with its reason.
    if (error.errorCase() == SecureChannelErrorCase::unauthorizedPeer) return unauthorizedPeer();
    return noiseHandshakeFailed(error.reason());
}

}  // namespace fernlatch
