// The file sender: delivers one local file to one paired phone over a fresh Noise XX connection and
// resumes where the phone's partial copy ends.
//
//     InFlightJournal journal;
//     auto progress = std::make_shared<MyProgress>();       // overrides the SendProgress calls it needs
//     auto cancel = std::make_shared<SendCancel>();         // the user's Cancel: cancel->cancel()
//     SentFile sent = co_await sendOneFile(path, peer, KeyVault().loadOrCreate(),
//                                          journal, prologue, {}, cancel, progress);
//
// One call: the journal gives the file's stable transfer id; the sender connects to the peer record's address
// through a PhoneDialer (a refused or timed-out connect to a phone with a push token wakes it and retries
// until the post-wake deadline; a phone that is taking files, PhoneConnections.h, is awake, and its connect
// gets the handshake's limit and a second try), runs the handshake as initiator, checks the phone's static
// key against the record's, offers the file, streams from the offset the phone's Resume names in 1 MiB sealed
// chunks and ends with Done. A file is sent only once the phone has taken it: after Done the sender ends its
// writing and waits for the phone to end the connection, which the phone does once it has read everything and
// landed the file. An orderly end is the phone's yes; a reset, an error, an orderly end that left some of our
// bytes unread, an end that came before our Done (a phone ends its side only once it read Done), and a phone
// that does neither in time all fail the send. That wait follows the phone, not the clock: while the phone
// acknowledges more of our bytes, or opens its window further as its app reads them, it is taking them; once
// it acknowledged them all and reads no more it is landing the file, for phoneEndTimeout and the time a slow
// phone takes to land a file of that size (kSlowestLanding); a phone whose TCP still answers but takes nothing
// more pauses, for pauseTimeout at most; and a phone whose TCP answers nothing (keep-alive probes find where
// our bytes are all acknowledged) has gone after stallTimeout.
// A phone past its limit hangs or has gone from the network without a word: it cannot be told from one that
// never got Done, and a file taken for sent that is not on the phone is the worse mistake than one sent
// twice, so the send fails and the file is sent again (resumed) next time. A phone that ends its side after
// its kernel acknowledged everything but before its app read it all cannot be told from one that read it all:
// the protocol has no word for it. The journal entry survives every failure and is cleared only after the
// phone took the file, so a later send of the unchanged file presents the same id. Nothing is sent to the
// phone after a failure, and the connection is closed on every way out.
//
// Every wait on the phone ends (SendTimings): the connects, the handshake, the phone's answer to the offer,
// each write (a phone that stops reading stops our writes: WireConnection's stall and pause limits) and the
// phone's end. A phone that held the connection and answered neither the handshake nor the offer in time
// fails with SendError `unanswered`. A cancel ends the send at once from any step: it closes the connection,
// or ends the connect or the wake's pause, and the send fails with `cancelled`.
//
// The file is read only when it is a regular file (a symbolic link in its place is refused, and so is
// anything that is not a file), from one descriptor opened without following links (a share batch's copy as
// its name in the batch's folder held open, JournaledFile::folder), and exactly as it was
// offered: the bytes from the accepted offset to the offered size, no more. A file whose size or
// modification time is no longer what the offer said, when it is opened, while it is read or just before
// Done, fails the send with SendError `fileChanged` and is not taken for sent. Every step on the file's disk
// runs on the workers (CoreRuntime::workers()), never on the connection's thread: its open before the
// connect, each chunk's read and the last look before Done. A step that does not end within readTimeout
// is a disk that stopped answering (a network mount whose server went): the send fails with SendError
// `fileStalled`, and a cancel ends that wait at once too. The worker is left in its step and ends it on its
// own whenever the disk answers; the step holds nothing of the connection's.
//
// Coroutines here must run on a strand (CoreRuntime::spawn gives one): the connection's handlers share it.
// Progress calls come from that strand.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "FernLatchCore/FcmWake.h"
#include "FernLatchCore/InFlightJournal.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/SecureChannel.h"
#include "FernLatchCore/SendCancel.h"
#include "FernLatchCore/SendError.h"
#include "FernLatchCore/WireConnection.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"
#include "Platform/Folder.h"

namespace fernlatch {

// The outcome of one sent file.
struct SentFile {
    std::string savedPath;
    // The accepted offset plus what this connection streamed: how much of the file the phone holds.
    std::int64_t bytesSent = 0;
    std::int64_t advertisedSize = 0;
    // From the phone's answer to the offer until the journal entry was cleared.
    double durationSeconds = 0;
    std::int64_t resumedFromOffset = 0;
    // The id the journal gave the file, under which the phone keeps its partial copy.
    std::string transferId;

    bool operator==(const SentFile&) const = default;
};

// The sender's progress sink; every call has a default that does nothing. On success the calls come in
// this order: onFile, onWaking (only after a wake), onConnected, onHandshakeComplete, onProgress with the
// accepted offset, one onProgress per chunk, onAllSent, onComplete. No call follows a failure.
class SendProgress {
public:
    virtual ~SendProgress() = default;

    virtual void onFile(const std::string& name, std::int64_t size, const std::string& mime);
    virtual void onConnected();
    virtual void onWaking();
    virtual void onHandshakeComplete();
    virtual void onProgress(std::int64_t bytesSent, std::int64_t totalBytes);
    // The file's bytes and Done are on their way (all but the last few hundred kilobytes on the wire): what
    // is left is the phone's end of the connection, about a round trip and its landing of the file.
    virtual void onAllSent();
    virtual void onComplete(const SentFile& result);
};

// What bounds the waits of one send on the phone; the defaults are what the application passes.
struct SendTimings {
    // The first attempt to a phone that may sleep (one that is taking files gets handshakeTimeout).
    std::chrono::duration<double> warmConnectTimeout{0.5};
    // The window for attempts after a wake, counted from the end of the pause that follows the push.
    std::chrono::duration<double> postWakeConnectTimeout{15.0};
    // Each attempt inside that window.
    std::chrono::duration<double> postWakeAttemptTimeout{1.0};
    // The pause after each failed attempt inside the window.
    std::chrono::duration<double> postWakeRetryInterval{0.5};
    // From the connection to the end of the handshake, as the receive service gives a phone: a phone that
    // takes the connection and says nothing (a frozen app, Wi-Fi gone without a reset).
    std::chrono::duration<double> handshakeTimeout{10.0};
    // From the offer to the phone's answer: longer than a phone's user takes to accept a file it asks
    // about (this computer's own prompt declines by itself after 55 s).
    std::chrono::duration<double> answerTimeout{60.0};
    // A phone whose TCP answers nothing for this long while our bytes wait on it has gone from the network
    // (WireConnection's stall limit, and the wait for its end).
    std::chrono::duration<double> stallTimeout{30.0};
    // How long a phone whose TCP still answers may take none of our bytes: its app reads nothing while the
    // screen is off, or while it flushes a large file to a slow card.
    std::chrono::duration<double> pauseTimeout{300.0};
    // From the phone's acknowledgement of all we wrote, Done included, to its end of the connection, besides
    // the time a slow phone takes to land the file (kSlowestLanding).
    std::chrono::duration<double> phoneEndTimeout{30.0};
    // A step on the file's disk (its open, a chunk's read, the look before Done) that has not ended in this
    // long: a disk that stopped answering. Far longer than a slow disk or a busy network mount takes.
    std::chrono::duration<double> readTimeout{30.0};
};

// The pace at which the slowest phone lands a file it holds whole (a large file moved to a slow card): the
// wait for its end grows by a second for each of these many bytes of the file.
inline constexpr double kSlowestLanding = 8.0 * 1024 * 1024;

// File bytes per sealed frame.
inline constexpr std::size_t kSendChunkBytes = 1'048'576;
// What a sending connection keeps in its send buffer that has not left yet (platform::limitUnsentBytes):
// enough that the link never waits for the sender, small enough that Done leaves right behind the file.
inline constexpr int kSendUnsentBytes = 256 * 1024;

// Sends one file (see the top of this file). Every failure is a SendError: `fileRead` when the file cannot
// be read or is not a regular file, `fileStalled` and `fileChanged` as above; `network` "invalid retry interval …"
// before anything else when postWakeRetryInterval is not a finite, non-negative number of seconds; after the handshake,
// `channel` with the unchanged text of the wire's, framer's or ciphers' error. The name offered, and the one the
// journal keys the file by, is the file name as UTF-8, ill-formed bytes replaced by U+FFFD. The journal
// object is copied: it holds only its file's location.
asio::awaitable<SentFile> sendOneFile(std::filesystem::path file, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                      InFlightJournal journal, Bytes prologue, SendTimings timings = {},
                                      std::shared_ptr<SendCancel> cancel = {},
                                      std::shared_ptr<SendProgress> progress = {},
                                      FcmWake::Settings wake = FcmWake::defaultSettings());

// For a caller that sends many files: it enters them in the journal together (getOrCreateAll, one
// write), sends each with sendJournaledFile, several at once if it likes, and clears the entries of those
// the phone took together (completeAll). Each file then costs the journal nothing.

// A file with its journal entry made.
struct JournaledFile {
    std::filesystem::path path;
    JournalFile identity;
    std::string transferId;
    // When the file was last modified as it was identified (since 1970, as stat gives it): the file is sent
    // only while it still has this and its offered size.
    std::chrono::nanoseconds modified{};
    // When set, the file is reached as its name in this folder, never by its path (BatchFiles::folder).
    std::shared_ptr<const platform::Folder> folder;
};

// The file as the sender offers it, its journal entry not made yet (no transfer id): what the journal knows
// it by (its name as offered, size, MIME type and fingerprint) and when it was last modified; reached as its
// name in `folder` when one is given. SendError `fileMissing` or `fileRead` as sendOneFile (a symbolic link
// is not read). Reads the file's start: call it off the event loop.
JournaledFile identifyFile(const std::filesystem::path& file, std::shared_ptr<const platform::Folder> folder = nullptr);

// Holds back one of several files under way to one phone until the files before it were offered, so that
// the phone is offered them in the caller's order while their connects, handshakes and bytes overlap.
// Called from the file's sending strand.
class SendTurns {
public:
    virtual ~SendTurns() = default;
    // Returns once this file may be offered.
    virtual asio::awaitable<void> awaitOfferTurn() = 0;
    // This file was offered. A file that fails before its offer never reports it: its caller passes it on.
    virtual void offered() = 0;
};

// sendOneFile for a file entered in the journal already: the same steps, progress calls and errors, but
// the journal is neither read nor written. `turns` may be null.
asio::awaitable<SentFile> sendJournaledFile(JournaledFile file, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                            Bytes prologue, SendTimings timings = {},
                                            std::shared_ptr<SendCancel> cancel = {},
                                            std::shared_ptr<SendProgress> progress = {}, SendTurns* turns = nullptr,
                                            FcmWake::Settings wake = FcmWake::defaultSettings());

// Steps shared with the one-off sender.

// The peer record's key as raw bytes; SendError `unauthorizedPeer` when `peer_pubkey` is not Base64.
Bytes decodePeerKey(const PeerRecord& peer);

// The handshake as initiator over `wire`, then the check of the phone's static key against `expectedKey`,
// in the sender's words: a failed handshake message is SendError `noiseHandshakeFailed`, another key
// `unauthorizedPeer` (SecureChannel.h).
asio::awaitable<SecureChannel> initiateSecureChannel(WireConnection& wire, platform::X25519PrivateKey staticKey,
                                                     Bytes prologue, Bytes expectedKey);

// Ends this side's writing and reads until the phone ends the connection, handing each frame that comes
// meanwhile to `onFrame` (which may throw to stop the wait). Returns on an orderly end that acknowledged
// all this side wrote; otherwise fails with the wire's error (a reset; `deadline` when `deadline` passed
// first), the framer's, or SendError `channel` "the phone ended the connection before it took everything".
asio::awaitable<void> awaitPhoneEnd(SecureChannel& channel, std::chrono::steady_clock::time_point deadline,
                                    const std::function<void(const DecodedFrame&)>& onFrame = {});

}  // namespace fernlatch
