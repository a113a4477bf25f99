// The receive service: listens on one TCP port and serves every connection a phone opens with the
// inbound exchange (InboundConnection.h), one task per connection, handing each outcome to a callback.
//
//     Receiver receiver({.staticKey = KeyVault().loadOrCreate(), .expectedPeerPubkeys = pairedKeys,
//                        .approveOffer = askBeforeReceiving, .downloadsDir = receiveFolder,
//                        .prologue = toBytes(kFernLatchPrologue), .transfers = transfers}, 47819);
//     receiver.removedPeerPubkeys = [] { return keysAwaitingUnpair(); };
//     auto running = CoreRuntime::shared().spawn(receiver.run({
//         .onTransfer = [](const ReceivedFile& file) { ... },
//         .onError = [](std::exception_ptr error) { ... }}));
//     ...
//     receiver.stop();   // the port is free when this returns; `running` then fails with ReceiverError
//
// run() never returns normally. It fails with ReceiverError `listenerStartFailed` when the listener
// cannot be made (`portInUse` when another socket holds the port), and with `listenerStopped` once the listener has
// stopped (stop(), or a listener failure) and every connection already accepted has finished its exchange. The
// receive folder is made when the run starts if it is gone; one that cannot be made (or a file in its place) does
// not stop the service: each file offer then fails with its reason, and texts still arrive. A failing connection
// reaches `onError` and never stops the service; nor does a failure of accept that passes (out of descriptors, buffers
// or memory), which is logged once and retried after `acceptRetryPause`.
//
// Before authentication a connection is a stranger's: at most `maxUnauthenticatedPerSource` such
// connections per source address (a phone's aside, below) are served (further ones are closed at once) and
// `maxUnauthenticated` in all. A further one may displace a stranger: one past its first `strangerGrace` that is silent
// before one that sent a first handshake message, from the address holding the most places, the oldest first; when only
// newcomers (within their grace) are left to displace, or a stranger of its own address was displaced less than
// `strangerGrace` ago, it is refused instead. Connections from one of `phoneAddresses` are held only to the limit of
// all (a crowd on the phone's own address, another program on the phone or a host behind the same router, never fills
// the phone's places), and never displaced for a stranger's sake of another address; when every place is taken one
// displaces any stranger of another address, else the oldest of a phone's address past its grace, or is refused. A
// newcomer keeps its grace whoever comes, so the phone's own connection has its second to finish its handshake. The
// whole handshake must finish within the settings' handshakeTimeout, and each handshake message is capped
// (SecureChannel::maxHandshakeFrameBytes), so hostile hosts cannot lock a paired phone out. After authentication one
// phone key holds at most `maxConnectionsPerKey` connections; a further one closes the one of them idle for the longest
// time when that one has been silent for `idleBeforeDisplaced` and is taking no file, else the further one is closed: a
// file under way or landing is never dropped.
//
// Thread safety: set the hook and the members before run(); run() reads them and the settings when it starts. Callbacks
// and hooks are called from the runtime's threads, possibly several at once. Call stop() from any one thread at a time,
// including from a callback, where the port is free once the callback has returned; a Receiver serves one run
// and must outlive it only until stop() returns.
// A stop() after run() was called wins whenever it comes, even before the run's coroutine has started:
// that run then ends with `listenerStopped` without listening.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FernLatchCore/InboundConnection.h"
#include "FernLatchCore/ReceiveResults.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"
#include "Platform/Error.h"

namespace fernlatch {

enum class ReceiverErrorCase {
    listenerStartFailed,
    portInUse,  // the listener could not start because another socket holds the port
    listenerStopped,
};

class ReceiverError : public CaseError<ReceiverErrorCase> {
public:
    using CaseError::CaseError;

    static ReceiverError listenerStartFailed(std::string_view text);  // "listener start failed: " + text
    static ReceiverError portInUse(std::string_view text);            // "listener start failed: " + text
    static ReceiverError listenerStopped();  // "listener stopped: listener AsyncStream completed"
};

// Where the outcomes of the connections go; an empty callback drops its outcomes.
struct ReceiverCallbacks {
    std::function<void(const ReceivedFile&)> onTransfer;
    std::function<void(const ClipboardOutcome&)> onClipboard;
    // SetName, NameUpdate, Unpair and UnpairReplied outcomes; a declined offer reaches no callback.
    std::function<void(const ProcessOutcome&)> onSync;
    // The error that ended one connection: a ReceiveError, or the unchanged wire or frame error.
    std::function<void(std::exception_ptr)> onError;
    // Once the listener accepts, with its port (the one the system chose when the port was 0).
    std::function<void(std::uint16_t)> onListening;
    // Once a step on the receive folder's disk has not ended within the settings' folderPatience: the disk
    // is not responding, and offers are declined meanwhile (InboundConnection.h). Again only after a moment
    // with no step on it.
    std::function<void()> onFolderStalled;
};

class Receiver {
public:
    static constexpr int maxUnauthenticatedPerSource = 8;
    static constexpr int maxUnauthenticated = 64;
    static constexpr int maxConnectionsPerKey = 8;
    // Far longer than a phone takes to send its first handshake message after connecting.
    static constexpr std::chrono::milliseconds strangerGrace{1000};
    static constexpr std::chrono::milliseconds acceptRetryPause{100};
    static constexpr int keepAliveIdleSeconds = 10;
    static constexpr int keepAliveIntervalSeconds = 5;
    static constexpr int keepAliveProbes = 3;

    // Stores the values; validates nothing and touches nothing. Every connection is served with
    // `connections`, its removedPeerPubkeys replaced by the hook's answer when the hook is set.
    Receiver(InboundSettings connections, std::uint16_t port);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Asked once per connection, when it is accepted. Default: none.
    std::function<std::vector<Bytes>()> removedPeerPubkeys;
    // Where the paired phones were last seen (their records' peer_ip).
    std::vector<std::string> phoneAddresses;
    // How long a phone's connection that takes no file must have been silent before a newer connection of
    // the same phone, beyond maxConnectionsPerKey, may close it.
    std::chrono::milliseconds idleBeforeDisplaced{5000};

    // The service (see the top of this file). Spawn it on a strand of the runtime.
    asio::awaitable<void> run(ReceiverCallbacks callbacks);

    // Closes the listening socket before returning, so that the port can be bound again at once;
    // connections in flight finish their exchanges. Does nothing before run() was called.
    void stop();

    struct State;

private:
    InboundSettings connections_;
    std::uint16_t port_;
    std::shared_ptr<State> state_;
};

}  // namespace fernlatch
