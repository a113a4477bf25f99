// What the two receive paths hand back: a landed file, the outcome of one inbound connection, and the
// error every receive step throws.
//
//     ProcessOutcome outcome = co_await processConnection(...);
//     std::visit(overloaded{
//         [&](const FileOutcome& o) { markQuarantined(o.file.savedAt); addRecent(o.file); },
//         [&](const ClipboardOutcome& o) { pasteboard.write(o.text); },
//         [&](const DeclinedOutcome&) {},
//         [&](const auto& peerEvent) { peerSync.apply(peerEvent); },   // SetName, NameUpdate, Unpair…
//     }, outcome);
//
//     try { ... } catch (const ReceiveError& e) { if (e.errorCase() == ReceiveError::Case::timedOut) ... }
//
// Every `peerPubkey` is the Base64 text (standard alphabet, padded, one line) of the raw 32-byte static
// key that the handshake authenticated, so the application names the phone by its key, never by the
// address the connection came from.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/Error.h"

namespace fernlatch {

class SecureChannelError;

// A file that arrived completely and bears its final name. Aggregate: initialise in field order.
struct ReceivedFile {
    std::filesystem::path savedAt;
    std::int64_t bytesWritten = 0;  // resumedFromOffset + bytesReceivedThisSession: the file's length
    std::int64_t advertisedSize = 0;
    std::string mime;
    std::string remoteEndpoint;  // "a.b.c.d:port"
    double durationSeconds = 0;  // from accepting the offer to Done, never negative
    std::int64_t bytesReceivedThisSession = 0;
    std::int64_t resumedFromOffset = 0;
    std::string peerPubkey;

    bool operator==(const ReceivedFile&) const = default;
};

// Seconds from `start` to `end`; 0 when either is missing or the difference is negative.
double elapsedSeconds(std::optional<std::chrono::steady_clock::time_point> start,
                      std::optional<std::chrono::steady_clock::time_point> end);

// The outcomes of one inbound connection, one struct per kind.
struct FileOutcome {
    ReceivedFile file;
    bool operator==(const FileOutcome&) const = default;
};

struct ClipboardOutcome {
    std::string text;
    std::string peerPubkey;  // the application names the sender by it
    bool operator==(const ClipboardOutcome&) const = default;
};

struct SetNameOutcome {
    std::string name;
    std::string peerPubkey;
    bool operator==(const SetNameOutcome&) const = default;
};

struct NameUpdateOutcome {
    std::string name;
    std::string peerPubkey;
    bool operator==(const NameUpdateOutcome&) const = default;
};

// The phone removed this desktop.
struct UnpairOutcome {
    std::string peerPubkey;
    bool operator==(const UnpairOutcome&) const = default;
};

// The phone was pending removal and has been told so with Unpair.
struct UnpairRepliedOutcome {
    std::string peerPubkey;
    bool operator==(const UnpairRepliedOutcome&) const = default;
};

// The offer named `name` was refused and Decline was sent.
struct DeclinedOutcome {
    std::string name;
    bool operator==(const DeclinedOutcome&) const = default;
};

// Default-constructs to an empty FileOutcome (a coroutine result must be default-constructible).
using ProcessOutcome = std::variant<FileOutcome, ClipboardOutcome, SetNameOutcome, NameUpdateOutcome, UnpairOutcome,
                                    UnpairRepliedOutcome, DeclinedOutcome>;

enum class ReceiveErrorCase {
    listenerStartFailed,
    wire,
    noiseHandshakeFailed,
    protocolViolation,
    fileWriteFailed,
    timedOut,
    unauthorizedPeer,
    noSpace,     // the receive folder's disk cannot take the file: the offer was declined, or a write found it full
    diskFailed,  // the receive folder's disk failed (EIO) or turned read-only (EROFS) under the transfer
    folderBusy,  // the receive folder's disk has not finished earlier steps for long: the offer was declined
};

// what() is the user-facing text: a fixed prefix and the payload shown unchanged, or a fixed sentence.
class ReceiveError : public CaseError<ReceiveErrorCase> {
public:
    static ReceiveError listenerStartFailed(std::string_view text);   // "listener start failed: " + text
    static ReceiveError wire(std::string_view text);                  // "wire: " + text
    static ReceiveError noiseHandshakeFailed(std::string_view text);  // "noise handshake failed: " + text
    static ReceiveError protocolViolation(std::string_view text);     // "protocol violation: " + text
    static ReceiveError fileWriteFailed(std::string_view text);       // "file write failed: " + text
    static ReceiveError timedOut();                                   // "timed out"
    static ReceiveError unauthorizedPeer();                           // "remote pubkey ≠ paired peer"
    // "not enough space: <needed> bytes needed, <free> bytes free"
    static ReceiveError notEnoughSpace(std::int64_t needed, std::int64_t available);
    static ReceiveError diskFull(std::string_view reason);    // "file write failed: " + reason
    static ReceiveError diskFailed(std::string_view reason);  // "file write failed: " + reason
    static ReceiveError folderBusy();  // "receive folder busy: earlier files still wait for its disk"

    // The responder's handshake failure in the receive paths' words: `noiseHandshakeFailed` with the
    // underlying text, or `unauthorizedPeer`.
    static ReceiveError from(const SecureChannelError& error);

    // The text after the prefix; empty for the cases without one.
    const std::string& payload() const noexcept { return payload_; }

private:
    ReceiveError(Case errorCase, std::string_view prefix, std::string_view payload);

    std::string payload_;
};

}  // namespace fernlatch
