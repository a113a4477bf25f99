#include "FernLatchCore/InboundConnection.h"

#include "FernLatchCore/FileLanding.h"
#include "FernLatchCore/FrameBuffer.h"
#include "Platform/Coroutines.h"
#include "Platform/Log.h"
#include "Platform/Net/Tcp.h"
#include "Platform/Net/TimerDuration.h"
#include "Platform/Overloaded.h"
#include "Platform/WorkerStage.h"

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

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

std::string tokenTooLong(const transport::TokenUpdate& token) {
    return "push token of " + std::to_string(token.peer_fcm_token.size()) + " bytes exceeds " +
           std::to_string(maxPushTokenBytes);
}
}  // namespace violation

// The hook's answer as an awaitable. The answer may come at once or later from any thread; only the
// first one counts, and it resumes the exchange on its own executor.
asio::awaitable<bool> askApproval(const ApproveOffer& approve, OfferApprovalRequest request) {
    if (!approve) co_return true;
    auto initiation = [&approve, &request](auto handler) {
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
            asio::post(executor, [pending, approved] {
                auto resume = std::move(*pending->handler);
                resume(approved);
            });
        });
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(initiation, asio::use_awaitable);
}

std::optional<PeerRecord> findPeer(const PeerStore& store, const std::string& peerPubkey) {
    const PeerBook book = store.loadBook();
    const auto found = std::find_if(book.peers.begin(), book.peers.end(),
                                    [&](const PeerRecord& record) { return record.peer_pubkey == peerPubkey; });
    if (found == book.peers.end()) return std::nullopt;
    return *found;
}

// A failure to read or write the peer file is not the phone's fault and must not end its connection.
void storePushToken(const PeerStore& store, const std::string& peerPubkey, const std::string& token) {
    try {
        const auto record = findPeer(store, peerPubkey);
        if (!record || record->peer_fcm_token == token) return;
        store.upsert(record->withFcmToken(token));
    } catch (const std::exception& error) {
        logger.error(std::string("push token not stored: ") + error.what());
    }
}

std::string peerHostName(const PeerStore& store, const std::string& peerPubkey) {
    try {
        if (const auto record = findPeer(store, peerPubkey)) return record->peer_hostname;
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

// A frame's buffer and, once it has arrived, the file bytes it holds.
struct ReceivedChunk {
    FrameBuffer buffer;
    ByteView bytes;
};

// Everything one exchange keeps between frames.
struct Exchange {
    std::shared_ptr<WireConnection> wire;
    SecureChannel channel;
    std::string remoteEndpoint;
    const InboundSettings& settings;
    ConnectionHandle self;
    std::optional<HeldOffer> held;
};

// What a message does to the exchange: an outcome ends it, nullopt lets it go on.
using Handled = asio::awaitable<std::optional<ProcessOutcome>>;

Handled settled(std::optional<ProcessOutcome> outcome) {
    co_return outcome;
}

// Room, approval, take-over, landing and Resume. Returns the Decline outcome when the user refused the
// offer; an offer the disk has no room for is declined without asking and ends the exchange with `noSpace`.
Handled acceptOffer(Exchange& exchange, transport::FileOffer offer) {
    const std::string& senderKey = exchange.channel.peerKeyBase64();
    std::exception_ptr noRoom;
    try {
        FileLanding::ensureRoom(exchange.settings.downloadsDir, offer, senderKey);
    } catch (const ReceiveError&) {
        noRoom = std::current_exception();
    }
    if (noRoom) {
        const TransportMessage decline = transport::Decline{};
        co_await exchange.channel.send(decline);
        std::rethrow_exception(noRoom);
    }
    OfferApprovalRequest request{offer.name, offer.size, senderKey};
    if (!co_await askApproval(exchange.settings.approveOffer, std::move(request))) {
        const TransportMessage decline = transport::Decline{};
        co_await exchange.channel.send(decline);
        co_return ProcessOutcome(DeclinedOutcome{offer.name});
    }
    const auto started = Clock::now();
    TransferClaim claim = exchange.settings.transfers.claim({senderKey, offer.transfer_id}, exchange.self);
    co_await claim.waitForDisplaced();
    FileLanding landing = FileLanding::begin(exchange.settings.downloadsDir, offer, senderKey);
    const TransportMessage resume = transport::Resume{offer.transfer_id, landing.resumeOffset()};
    co_await exchange.channel.send(resume);
    exchange.held.emplace(HeldOffer{std::move(claim), std::move(landing), started});
    co_return std::nullopt;
}

ProcessOutcome finishFile(Exchange& exchange) {
    if (!exchange.held) throw ReceiveError::protocolViolation(violation_text::doneWithoutOffer);
    const double duration = elapsedSeconds(exchange.held->started, Clock::now());
    return FileOutcome{exchange.held->landing.finish(exchange.remoteEndpoint, duration)};
}

// One handler per message kind: a kind added to TransportMessage does not compile until it has one.
Handled handleMessage(Exchange& exchange, TransportMessage& message) {
    const std::string& key = exchange.channel.peerKeyBase64();
    const PeerStore& peers = exchange.settings.peers;
    const auto handlers = overloaded{
        [&](transport::FileOffer& offer) {
            if (exchange.held) throw ReceiveError::protocolViolation(violation_text::duplicateOffer);
            return acceptOffer(exchange, std::move(offer));
        },
        [&](const transport::Done&) { return settled(finishFile(exchange)); },
        [&](const transport::TokenUpdate& token) {
            if (token.peer_fcm_token.size() > maxPushTokenBytes) {
                throw ReceiveError::protocolViolation(violation::tokenTooLong(token));
            }
            storePushToken(peers, key, token.peer_fcm_token);
            return settled(std::nullopt);
        },
        [&](transport::Clipboard& clip) {
            return settled(ClipboardOutcome{std::move(clip.text), peerHostName(peers, key), key});
        },
        [&](transport::SetName& setName) {
            return settled(SetNameOutcome{std::move(setName.name), key});
        },
        [&](transport::NameUpdate& update) {
            return settled(NameUpdateOutcome{std::move(update.name), key});
        },
        [&](const transport::Unpair&) { return settled(UnpairOutcome{key}); },
        [](const transport::Resume& resume) -> Handled {
            throw ReceiveError::protocolViolation(violation::unexpected(resume));
        },
        [](const transport::Decline& decline) -> Handled {
            throw ReceiveError::protocolViolation(violation::unexpected(decline));
        },
    };
    return std::visit(handlers, message);
}

// Frames are received into the chunks' buffers in turn and opened where they lie, so only authenticated
// bytes leave the connection. A worker writes the file bytes of earlier frames while later ones arrive;
// a message is handled only once every byte before it is written.
asio::awaitable<ProcessOutcome> exchangeFrames(Exchange& exchange, platform::WorkerStage<ReceivedChunk*>& writer,
                                               std::array<ReceivedChunk, kChunksInFlight>& chunks) {
    for (std::size_t next = 0;; next = (next + 1) % chunks.size()) {
        // The buffers go round in order, so when all are with the writer the oldest is this one.
        if (writer.outstanding() == chunks.size()) co_await writer.take();
        ReceivedChunk& chunk = chunks[next];
        DecodedFrameView frame = co_await exchange.channel.receive(chunk.buffer.bytes());
        if (const auto* bytes = std::get_if<ByteView>(&frame)) {
            if (!exchange.held) throw ReceiveError::protocolViolation(violation_text::chunkBeforeOffer);
            chunk.bytes = *bytes;
            writer.hand(&chunk);
            continue;
        }
        co_await writer.drain();
        if (auto outcome = co_await handleMessage(exchange, std::get<TransportMessage>(frame))) {
            co_return std::move(*outcome);
        }
    }
}

}  // namespace

asio::awaitable<SecureChannel> respondToHandshake(WireConnection& wire, platform::X25519PrivateKey staticKey,
                                                  Bytes prologue, std::function<void()> onFirstMessage) {
    co_return co_await platform::translateFailure<SecureChannelError>(
        SecureChannel::respond(wire, std::move(staticKey), std::move(prologue), std::move(onFirstMessage)),
        &ReceiveError::from);
}

asio::awaitable<ProcessOutcome> processConnection(std::shared_ptr<WireConnection> wire, InboundSettings settings,
                                                  ConnectionMilestones milestones) {
    std::error_code endpointError;
    const auto remote = wire->socket().remote_endpoint(endpointError);
    std::string remoteEndpoint = endpointError ? std::string() : platform::endpointText(remote);
    wire->idleTimeout = settings.idleTimeout;
    wire->deadline = Clock::now() + platform::timerDuration(settings.handshakeTimeout);

    SecureChannel channel =
        co_await respondToHandshake(*wire, settings.staticKey, settings.prologue, std::move(milestones.greeted));
    wire->deadline.reset();
    if (milestones.authenticated) milestones.authenticated(channel.peerKeyBase64());

    if (channel.peerIsAmong(settings.removedPeerPubkeys)) {
        const TransportMessage unpair = transport::Unpair{};
        co_await channel.send(unpair);
        co_return ProcessOutcome(UnpairRepliedOutcome{channel.peerKeyBase64()});
    }
    if (!channel.peerIsAmong(settings.expectedPeerPubkeys)) throw ReceiveError::unauthorizedPeer();

    Exchange exchange{wire, std::move(channel), std::move(remoteEndpoint), settings, ConnectionHandle(closerOf(wire)),
                      {}};
    std::array<ReceivedChunk, kChunksInFlight> chunks;
    // A failed write closes the connection at once, so the phone stops sending into a file that cannot
    // take its bytes; the write's failure is what processConnection throws.
    const auto write = [&exchange](ReceivedChunk*& chunk) {
        try {
            exchange.held->landing.append(chunk->bytes);
        } catch (...) {
            exchange.self.cancel();
            throw;
        }
    };
    platform::WorkerStage<ReceivedChunk*> writer(write, kChunksInFlight);
    co_return co_await writer.run(exchangeFrames(exchange, writer, chunks));
}

}  // namespace fernlatch
