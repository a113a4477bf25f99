#include "FernLatchCore/InboundConnection.h"

#include "FernLatchCore/ActiveTransfers.h"
#include "FernLatchCore/FileLanding.h"
#include "FernLatchCore/NoiseXX.h"
#include "FernLatchCore/PeerRecord.h"
#include "Platform/Base64.h"
#include "Platform/Log.h"
#include "Platform/Net/Tcp.h"

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace fernlatch {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

const platform::Logger logger("receiver");

// The protocol-violation texts of the inbound exchange alone.
namespace violation {
std::string unexpected(const transport::Resume& resume) {
    return "unexpected resume(transfer_id: \"" + resume.transfer_id +
           "\", accepted_offset: " + std::to_string(resume.accepted_offset) + ") from sender";
}

std::string unexpected(const transport::Decline&) {
    return "unexpected decline from sender";
}
}  // namespace violation

bool listHolds(const std::vector<Bytes>& keys, ByteView key) {
    return std::any_of(keys.begin(), keys.end(), [&](const Bytes& candidate) {
        return std::equal(candidate.begin(), candidate.end(), key.begin(), key.end());
    });
}

// The hook's answer as an awaitable. The answer may come at once or later from any thread; only the
// first one counts, and it resumes the exchange on its own executor.
asio::awaitable<bool> askApproval(const ApproveOffer& approve, OfferApprovalRequest request) {
    if (!approve) co_return true;
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        [&approve, &request](auto handler) {
            using Handler = decltype(handler);
            struct Pending {
                std::atomic<bool> answered{false};
                std::optional<Handler> handler;
            };
            auto pending = std::make_shared<Pending>();
            pending->handler.emplace(std::move(handler));
            approve(std::move(request), [pending](bool approved) {
                if (pending->answered.exchange(true)) return;
                auto executor = asio::get_associated_executor(*pending->handler);
                asio::post(executor, [pending, approved]() mutable { std::move (*pending->handler)(approved); });
            });
        },
        asio::use_awaitable);
}

std::optional<PeerRecord> findPeer(const PeerStore& store, const std::string& peerPubkey) {
    const PeerBook book = store.loadBook();
    const auto found = std::find_if(book.peers.begin(), book.peers.end(),
                                    [&](const PeerRecord& record) { return record.peer_pubkey == peerPubkey; });
    if (found == book.peers.end()) return std::nullopt;
    return *found;
}

// A failure to read or write the peer file is not the phone's fault and must not end its connection.
void storePushToken(const std::string& peerPubkey, const std::string& token) {
    try {
        const PeerStore store;
        const auto record = findPeer(store, peerPubkey);
        if (!record || record->peer_fcm_token == token) return;
        store.upsert(record->withFcmToken(token));
    } catch (const std::exception& error) {
        logger.error(std::string("push token not stored: ") + error.what());
    }
}

std::string peerHostName(const std::string& peerPubkey) {
    try {
        if (const auto record = findPeer(PeerStore(), peerPubkey)) return record->peer_hostname;
    } catch (const std::exception& error) {
        logger.error(std::string("peer file not read: ") + error.what());
    }
    return std::string(ClipboardOutcome::unknownPeerHost);
}

// A file being received on this connection: the transfer's claim and the partial file it writes.
struct HeldOffer {
    TransferClaim claim;
    FileLanding landing;
    Clock::time_point started;
};

// Everything one exchange keeps between frames.
struct Exchange {
    std::shared_ptr<WireConnection> wire;
    AuthenticatedPhone phone;
    std::string remoteEndpoint;
    const InboundSettings& settings;
    ConnectionHandle self;
    std::optional<HeldOffer> held;
};

asio::awaitable<void> send(Exchange& exchange, TransportMessage message) {
    const Bytes sealed = exchange.phone.framer.encodeJSON(message);
    co_await exchange.wire->sendLengthPrefixed(sealed);
}

// Approval, take-over, landing and Resume. Returns the Decline outcome when the offer was refused.
asio::awaitable<std::optional<ProcessOutcome>> acceptOffer(Exchange& exchange, transport::FileOffer offer) {
    const std::string& senderKey = exchange.phone.remoteKeyBase64;
    // GCC 12 destroys temporaries passed to a coroutine inside co_await twice: every argument is named.
    OfferApprovalRequest request{offer.name, offer.size, senderKey};
    if (!co_await askApproval(exchange.settings.approveOffer, std::move(request))) {
        TransportMessage decline = transport::Decline{};
        co_await send(exchange, std::move(decline));
        co_return ProcessOutcome(DeclinedOutcome{offer.name});
    }
    const auto started = Clock::now();
    TransferClaim claim = ActiveTransfers::shared().claim({senderKey, offer.transfer_id}, exchange.self);
    co_await claim.waitForDisplaced();
    FileLanding landing = FileLanding::begin(exchange.settings.downloadsDir, offer, senderKey);
    TransportMessage resume = transport::Resume{offer.transfer_id, landing.resumeOffset()};
    co_await send(exchange, std::move(resume));
    exchange.held.emplace(HeldOffer{std::move(claim), std::move(landing), started});
    co_return std::nullopt;
}

// Handles one opened frame; an outcome ends the exchange.
asio::awaitable<std::optional<ProcessOutcome>> handleFrame(Exchange& exchange, DecodedFrame frame) {
    if (auto* chunk = std::get_if<Bytes>(&frame)) {
        if (!exchange.held) throw ReceiveError::protocolViolation(violation_text::chunkBeforeOffer);
        exchange.held->landing.append(*chunk);
        co_return std::nullopt;
    }
    const std::string& key = exchange.phone.remoteKeyBase64;
    auto& message = std::get<TransportMessage>(frame);
    if (auto* offer = std::get_if<transport::FileOffer>(&message)) {
        if (exchange.held) throw ReceiveError::protocolViolation(violation_text::duplicateOffer);
        co_return co_await acceptOffer(exchange, std::move(*offer));
    }
    if (std::holds_alternative<transport::Done>(message)) {
        if (!exchange.held) throw ReceiveError::protocolViolation(violation_text::doneWithoutOffer);
        const double duration = elapsedSeconds(exchange.held->started, Clock::now());
        co_return ProcessOutcome(FileOutcome{exchange.held->landing.finish(exchange.remoteEndpoint, duration)});
    }
    if (auto* token = std::get_if<transport::TokenUpdate>(&message)) {
        storePushToken(key, token->peer_fcm_token);
        co_return std::nullopt;
    }
    if (auto* clip = std::get_if<transport::Clipboard>(&message)) {
        co_return ProcessOutcome(ClipboardOutcome{std::move(clip->text), peerHostName(key), key});
    }
    if (auto* setName = std::get_if<transport::SetName>(&message)) {
        co_return ProcessOutcome(SetNameOutcome{std::move(setName->name), key});
    }
    if (auto* nameUpdate = std::get_if<transport::NameUpdate>(&message)) {
        co_return ProcessOutcome(NameUpdateOutcome{std::move(nameUpdate->name), key});
    }
    if (std::holds_alternative<transport::Unpair>(message)) {
        co_return ProcessOutcome(UnpairOutcome{key});
    }
    if (auto* resume = std::get_if<transport::Resume>(&message)) {
        throw ReceiveError::protocolViolation(violation::unexpected(*resume));
    }
    throw ReceiveError::protocolViolation(violation::unexpected(std::get<transport::Decline>(message)));
}

// Cancelling a displaced connection closes its socket on its own strand; its pending read then fails
// and its exchange ends. A connection that has already ended is left alone.
ConnectionHandle handleFor(const std::shared_ptr<WireConnection>& wire, const asio::any_io_executor& executor) {
    return ConnectionHandle([weak = std::weak_ptr<WireConnection>(wire), executor] {
        asio::post(executor, [weak] {
            if (const auto connection = weak.lock()) connection->close();
        });
    });
}

}  // namespace

asio::awaitable<AuthenticatedPhone> respondToHandshake(WireConnection& wire, platform::X25519PrivateKey staticKey,
                                                       Bytes prologue) {
    NoiseHandshake handshake(NoiseRole::responder, staticKey, prologue);
    std::optional<ReceiveError> failure;
    try {
        handshake.readMessage(co_await wire.receiveLengthPrefixed(kMaxHandshakeFrameBytes));
        const Bytes reply = handshake.writeMessage({});
        co_await wire.sendLengthPrefixed(reply);
        handshake.readMessage(co_await wire.receiveLengthPrefixed(kMaxHandshakeFrameBytes));
    } catch (const std::exception& error) {
        failure = ReceiveError::noiseHandshakeFailed(error.what());
    }
    if (failure) throw *failure;
    TransportFramer framer(handshake.finalize());
    const auto& raw = framer.session().remoteStaticPublicKey().raw();
    Bytes remoteKey(raw.begin(), raw.end());
    std::string remoteKeyBase64 = platform::base64Encode(remoteKey);
    co_return AuthenticatedPhone{std::move(framer), std::move(remoteKey), std::move(remoteKeyBase64)};
}

asio::awaitable<ProcessOutcome> processConnection(tcp::socket socket, InboundSettings settings,
                                                  std::function<void()> onAuthenticated) {
    std::error_code endpointError;
    const auto remote = socket.remote_endpoint(endpointError);
    std::string remoteEndpoint = endpointError ? std::string() : platform::endpointText(remote);
    auto wire = std::make_shared<WireConnection>(std::move(socket));
    wire->idleTimeout = settings.idleTimeout;

    AuthenticatedPhone phone = co_await respondToHandshake(*wire, settings.staticKey, settings.prologue);
    if (onAuthenticated) onAuthenticated();

    if (listHolds(settings.removedPeerPubkeys, phone.remoteKey)) {
        const Bytes unpair = phone.framer.encodeJSON(transport::Unpair{});
        co_await wire->sendLengthPrefixed(unpair);
        co_return ProcessOutcome(UnpairRepliedOutcome{phone.remoteKeyBase64});
    }
    if (!listHolds(settings.expectedPeerPubkeys, phone.remoteKey)) {
        throw ReceiveError::unauthorizedPeer();
    }

    const auto executor = co_await asio::this_coro::executor;
    ConnectionHandle self = handleFor(wire, executor);
    Exchange exchange{wire, std::move(phone), std::move(remoteEndpoint), settings, std::move(self), std::nullopt};
    for (;;) {
        DecodedFrame frame = exchange.phone.framer.decode(co_await wire->receiveLengthPrefixed());
        if (auto outcome = co_await handleFrame(exchange, std::move(frame))) co_return std::move(*outcome);
    }
}

}  // namespace fernlatch
