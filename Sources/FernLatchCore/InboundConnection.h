// The exchange the receive service runs on each connection a phone opens: the Noise XX handshake as
// responder, the phone's key decided (pending removal, paired or unknown), then sealed transfer messages
// until one of them settles the connection's outcome.
//
//     InboundSettings settings{.staticKey = key, .expectedPeerPubkeys = pairedKeys, .downloadsDir = folder,
//                              .prologue = toBytes(kFernLatchPrologue), .peers = PeerStore(),
//                              .transfers = transfers};   // the process's one ActiveTransfers
//     settings.approveOffer = [](OfferApprovalRequest offer, std::function<void(bool)> answer) {
//         askTheUser(offer, std::move(answer));   // answer(true/false) later, from any thread
//     };
//     auto wire = std::make_shared<WireConnection>(std::move(acceptedSocket));
//     ProcessOutcome outcome = co_await processConnection(wire, settings);
//
// One connection carries at most one of: a file (new or resumed), a clipboard text, SetName, NameUpdate
// or Unpair from the phone, or the Unpair this desktop sends to a phone pending removal; any number of
// TokenUpdate messages may come first and are stored in that phone's record of the peer store at once
// (a token longer than maxPushTokenBytes is a protocol violation).
//
// The handshake must finish within `handshakeTimeout` of the start, however the peer paces its bytes;
// after it, each read has the idle limit alone.
// Everything else ends the exchange with an error: ReceiveError for the exchange's own checks and the
// file steps, the unchanged WireConnectionError or TransportFramerError of a failed read or frame.
// Whatever way the exchange ends, an accepted transfer leaves its partial file and sidecar for a resume,
// unless Done completed it or it holds no byte; the caller closes the connection by dropping it. From an
// accepted offer until its file has landed, closing the connection resets it (the phone takes an orderly
// end for the file's delivery): a file that could not be landed, or whose exchange failed in any other way,
// stays the phone's to send again. A phone
// that has gone before the offer's steps on the folder's disk begin (they may wait for a disk that hangs)
// gets nothing written, and the exchange ends as for a declined offer.
//
// An offer whose rest the receive folder's disk cannot take (FileLanding::ensureRoom) is answered with
// Decline before the approval hook is asked, and the exchange ends with ReceiveError `noSpace`; so does a
// write that finds the disk full, which closes the connection at once. An approved offer whose landing
// cannot begin (the folder gone, read-only or failing) is answered with Decline too, and the exchange ends
// with the landing's failure. The steps on the folder's disk run in the workers' lane for it
// (WorkerPool::Lane::receiveFolder). A disk that hangs never keeps a phone waiting for the answer to its
// offer longer than the settings' folderPatience: an offer that comes while a step on that lane has not
// ended for the patience, one that finds the lane full of waiting steps, and one whose own step before the
// answer does not end within the patience (it is left to end in the kernel, and what it made then goes
// again) are answered with Decline, and the exchange ends with ReceiveError `folderBusy`.
//
// An approved offer takes its transfer over in the settings' ActiveTransfers from an older connection of
// the same phone, which is cancelled; the resume offset is measured only after that one stopped writing.
//
// The coroutine must run on a strand (CoreRuntime::spawn gives one), which the socket's handlers share.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FernLatchCore/ActiveTransfers.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/ReceiveResults.h"
#include "FernLatchCore/SecureChannel.h"
#include "FernLatchCore/WireConnection.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"

namespace fernlatch {

// A file offer as the approval hook sees it: the name exactly as offered (not cleaned), the announced
// size and the Base64 text of the sender's authenticated key.
struct OfferApprovalRequest {
    std::string name;
    std::int64_t size = 0;
    std::string senderKey;
    // For a hook that answers later: registers what to call when the phone hangs up before the answer.
    // It is called at most once, from the runtime's threads (at once when the phone has gone already),
    // and the exchange then ends without waiting for the answer. Set by the exchange.
    std::function<void(std::function<void()> onGone)> whenGone;
};

// Asked for every file offer before anything is claimed or written. The hook calls `answer` exactly once,
// now or later, from any thread; later calls are ignored. The exchange waits for the answer without a
// time limit (the idle limit does not run meanwhile) until the phone hangs up, so a hook must always
// answer: one that drops `answer` unanswered abandons the exchange while the phone stays, and a receive
// service then never finishes its run. A phone that hangs up is told nothing, and the exchange ends as for
// a declined offer; one that sends anything before the answer breaks the protocol, and the exchange ends
// with ReceiveError protocolViolation. Either way the hook hears it through whenGone.
using ApproveOffer = std::function<void(OfferApprovalRequest offer, std::function<void(bool)> answer)>;

struct InboundSettings {
    platform::X25519PrivateKey staticKey;
    // Raw 32-byte keys of the phones allowed to send; a key of another length never matches.
    std::vector<Bytes> expectedPeerPubkeys{};
    // Raw keys of phones removed here but not yet told; they are answered with Unpair, even when paired.
    std::vector<Bytes> removedPeerPubkeys{};
    // Empty: every offer is approved.
    ApproveOffer approveOffer{};
    std::filesystem::path downloadsDir;
    Bytes prologue;
    // Silence that ends any single read, the handshake's included.
    std::chrono::duration<double> idleTimeout{60.0};
    // From the start of the exchange to the end of the handshake, at most.
    std::chrono::duration<double> handshakeTimeout{10.0};
    // How long a step on the receive folder's disk may take before the disk counts as not responding: far
    // longer than a working disk takes, well within what a phone waits for the answer to its offer.
    std::chrono::milliseconds folderPatience{5000};
    // The paired phones: TokenUpdate lands in their records.
    PeerStore peers = PeerStore();
    // Which connection receives each transfer; one for every connection of the process.
    ActiveTransfers& transfers;
};

// The longest push token a phone may send; a real one is a few hundred bytes.
inline constexpr std::size_t maxPushTokenBytes = 4096;

// How far a connection has come, for the receive service's places: a stranger that sent a well-formed
// first handshake message is no longer a silent one, an authenticated phone counts against its key, and
// one that takes a file is never closed for another of the same phone.
struct ConnectionMilestones {
    // Once the first handshake message has been read whole and accepted.
    std::function<void()> greeted{};
    // With the Base64 of the phone's key once the handshake has finished, before the key is decided.
    std::function<void(const std::string&)> authenticated{};
    // Once an offer is answered with Resume: from then on to its end the connection takes a file.
    std::function<void()> receiving{};
};

// Serves one accepted connection (see the top of this file), telling `milestones` as it passes them.
asio::awaitable<ProcessOutcome> processConnection(std::shared_ptr<WireConnection> wire, InboundSettings settings,
                                                  ConnectionMilestones milestones = {});

// Steps shared with the one-shot receive.

// The order violations that both receive paths report in the same words.
namespace violation_text {
inline constexpr std::string_view duplicateOffer = "duplicate FileOffer";
inline constexpr std::string_view chunkBeforeOffer = "binary frame before FileOffer";
inline constexpr std::string_view doneWithoutOffer = "Done received without FileOffer";
}  // namespace violation_text

// The handshake as responder (SecureChannel::respond, each message under the wire's idle limit and the
// handshake frame cap), in the receive paths' words: any failure of the three messages is ReceiveError
// noiseHandshakeFailed with the underlying text ("noise handshake failed: wire EOF before expected
// bytes"); the final split into transport ciphers passes its error on unchanged. The key is not checked.
asio::awaitable<SecureChannel> respondToHandshake(WireConnection& wire, platform::X25519PrivateKey staticKey,
                                                  Bytes prologue, std::function<void()> onFirstMessage = {});

}  // namespace fernlatch
