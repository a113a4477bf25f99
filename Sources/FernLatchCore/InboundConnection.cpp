#include "FernLatchCore/InboundConnection.h"

#include <asio/async_result.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "FernLatchCore/FileLanding.h"
#include "FernLatchCore/FrameBuffer.h"
#include "FernLatchCore/TransferPipeline.h"
#include "Platform/Coroutines.h"
#include "Platform/Log.h"
#include "Platform/Net/Tcp.h"
#include "Platform/Net/TimerDuration.h"
#include "Platform/Overloaded.h"
#include "Platform/WorkerStage.h"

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

// The phone speaks only after the answer to its offer; whatever it sends before is not the protocol.
constexpr std::string_view bytesBeforeAnswer = "bytes sent before the answer to FileOffer";

std::string tokenTooLong(const transport::TokenUpdate& token) {
    return "push token of " + std::to_string(token.peer_fcm_token.size()) + " bytes exceeds " +
           std::to_string(maxPushTokenBytes);
}
}  // namespace violation

enum class Approval { accepted, declined, gone, spoke };

// Who hears that the phone hung up while its offer waited for the answer: whatever the approval hook
// registered through the request's whenGone, told at most once, at once when it registers late.
class HangUp {
public:
    void listen(std::function<void()> onGone) {
        {
            const std::lock_guard lock(mutex_);
            if (!happened_) {
                onGone_ = std::move(onGone);
                return;
            }
        }
        onGone();
    }

    void happened() {
        std::function<void()> onGone;
        {
            const std::lock_guard lock(mutex_);
            happened_ = true;
            onGone = std::exchange(onGone_, {});
        }
        if (onGone) onGone();
    }

private:
    std::mutex mutex_;
    bool happened_ = false;         // guarded by mutex_
    std::function<void()> onGone_;  // guarded by mutex_
};

// The watch for the phone hanging up while its offer waits; touched on the socket's executor only, and
// kept by the wait until it has completed.
struct HangUpWatch {
    asio::cancellation_signal stop;
    bool over = false;
};

// Waits for the socket to turn readable while nothing is expected from the phone: the stream's end or an
// error means the phone hung up, and `ended` runs with `gone`; bytes it sent break the protocol, and
// `ended` runs with `spoke`. Runs on the socket's executor until the watch is over.
void watchHangUp(std::shared_ptr<WireConnection> wire, std::shared_ptr<HangUpWatch> watch,
                 std::function<void(Approval)> ended) {
    auto& socket = wire->socket();
    const asio::cancellation_slot slot = watch->stop.slot();
    socket.async_wait(
        tcp::socket::wait_read,
        asio::bind_cancellation_slot(slot, [wire, watch, ended = std::move(ended)](std::error_code error) mutable {
            if (watch->over || error == asio::error::operation_aborted) return;
            if (!error) {
                std::uint8_t byte = 0;
                const ssize_t peeked = ::recv(wire->socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                if (peeked > 0) return ended(Approval::spoke);
                if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                    return watchHangUp(std::move(wire), std::move(watch), std::move(ended));
                }
            }
            ended(Approval::gone);
        }));
}

// The hook's answer as an awaitable, or `gone` when the phone hangs up first, `spoke` when it sends
// anything first; either way the hook hears that the phone is gone. The answer may come at
// once or later from any thread; only the first of the two counts, and it resumes the exchange on its
// own executor.
asio::awaitable<Approval> askApproval(const ApproveOffer& approve, OfferApprovalRequest request,
                                      std::shared_ptr<WireConnection> wire) {
    if (!approve) co_return Approval::accepted;
    auto hangUp = std::make_shared<HangUp>();
    request.whenGone = [hangUp](std::function<void()> onGone) { hangUp->listen(std::move(onGone)); };
    auto watch = std::make_shared<HangUpWatch>();
    auto initiation = [&approve, &request, &wire, &watch, hangUp](auto handler) {
        using Handler = decltype(handler);
        struct Pending {
            std::atomic<bool> settled{false};
            std::optional<Handler> handler;
        };
        auto pending = std::make_shared<Pending>();
        pending->handler.emplace(std::move(handler));
        auto settle = [pending](Approval approval) {
            if (pending->settled.exchange(true)) return false;
            auto executor = asio::get_associated_executor(*pending->handler);
            asio::post(executor, [pending, approval] {
                auto resume = std::move(*pending->handler);
                resume(approval);
            });
            return true;
        };
        watchHangUp(wire, watch, [settle, hangUp](Approval ending) {
            if (settle(ending)) hangUp->happened();
        });
        approve(std::move(request),
                [settle](bool approved) { settle(approved ? Approval::accepted : Approval::declined); });
    };
    const Approval approval =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(Approval)>(initiation, asio::use_awaitable);
    watch->over = true;
    watch->stop.emit(asio::cancellation_type::all);
    co_return approval;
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

// A file being received on this connection: the transfer's claim and the partial file it writes.
struct HeldOffer {
    TransferClaim claim;
    FileLanding landing;
    Clock::time_point started;
};

// A frame's buffer and, once it has arrived, the file bytes it holds, or the frame as it arrived and its
// place in the stream while the writer has to open it.
struct ReceivedChunk {
    FrameBuffer buffer;
    ByteView bytes;
    std::span<std::uint8_t> sealed;
    std::optional<FileFrameSlot> unopened;

    // The file bytes, once the frame is opened; the frame is opened here when it is still sealed.
    ByteView open() {
        if (const auto slot = std::exchange(unopened, std::nullopt)) bytes = slot->openInPlace(sealed);
        return bytes;
    }
};

// Everything one exchange keeps between frames.
struct Exchange {
    std::shared_ptr<WireConnection> wire;
    SecureChannel channel;
    std::string remoteEndpoint;
    const InboundSettings& settings;
    ConnectionHandle self;
    std::function<void()> receiving;  // ConnectionMilestones::receiving
    std::optional<HeldOffer> held;
};

// What a message does to the exchange: an outcome ends it, nullopt lets it go on.
using Handled = asio::awaitable<std::optional<ProcessOutcome>>;

Handled settled(std::optional<ProcessOutcome> outcome) {
    co_return outcome;
}

constexpr auto folderLane = platform::WorkerPool::Lane::receiveFolder;

// One of the offer's steps on the folder's disk, run in the workers' lane for it, which the exchange waits
// for at most `patience`: a phone must not wait for an answer on a disk that hangs. Gives the step's result
// or failure, or nothing when the lane refused it (earlier steps pile up on a disk that does not move) or it
// did not end in time. The step works on what it owns, so that the exchange may go on without it while it
// stays in the kernel: one that has not started by then never runs, and the result of one that ends
// afterwards goes to `undo`. The first of the step's end and the patience's resumes the exchange.
template <class Step, class Undo>
auto patiently(Step step, Undo undo, std::chrono::milliseconds patience)
    -> asio::awaitable<std::optional<std::invoke_result_t<Step&>>> {
    using Result = std::invoke_result_t<Step&>;
    platform::Timer deadline(co_await asio::this_coro::executor);
    deadline.expires_after(patience);
    auto initiation = [&deadline, &step, &undo](auto handler) {
        using Handler = decltype(handler);
        struct Pending {
            std::mutex mutex;
            std::optional<Handler> handler;  // guarded by mutex; taken by whichever comes first
        };
        auto pending = std::make_shared<Pending>();
        pending->handler.emplace(std::move(handler));
        // Resumes the exchange with `result`, moved from only when this comes first.
        const auto settle = [pending](std::exception_ptr failure, std::optional<Result>& result) {
            std::optional<Handler> first;
            {
                const std::lock_guard lock(pending->mutex);
                if (pending->handler) first.emplace(std::move(*pending->handler));
                pending->handler.reset();
            }
            if (!first) return false;
            auto executor = asio::get_associated_executor(*first);
            asio::post(executor, [first = std::move(*first), failure, outcome = std::move(result)]() mutable {
                first(failure, std::move(outcome));
            });
            return true;
        };
        const auto lateToStart = [pending] {
            const std::lock_guard lock(pending->mutex);
            return !pending->handler.has_value();
        };
        auto work = [settle, lateToStart, step = std::move(step), undo = std::move(undo)]() mutable {
            if (lateToStart()) return;
            std::optional<Result> result;
            std::exception_ptr failure;
            try {
                result.emplace(step());
            } catch (...) {
                failure = std::current_exception();
            }
            if (!settle(failure, result) && result) undo(*result);
        };
        const auto giveUp = [settle] {
            std::optional<Result> none;
            settle(nullptr, none);
        };
        deadline.async_wait([giveUp](std::error_code error) {
            if (!error) giveUp();
        });
        if (!platform::CoreRuntime::workers().tryPost(std::move(work), folderLane)) giveUp();
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                            void(std::exception_ptr, std::optional<Result>)>(initiation,
                                                                                             asio::use_awaitable);
}

// Runs one of the offer's steps on the folder's disk (patiently). A failure of the step's own (no room, a
// folder that cannot take the file) is answered with Decline before it ends the exchange; so is a step that
// would wait behind one that has not ended for the patience, a step the lane refuses, and one that does not
// end within the patience (folderBusy).
template <class Step, class Undo>
auto declineOnFailure(Exchange& exchange, Step step, Undo undo) -> asio::awaitable<std::invoke_result_t<Step&>> {
    using Result = std::invoke_result_t<Step&>;
    const std::chrono::milliseconds patience = exchange.settings.folderPatience;
    std::optional<Result> result;
    std::exception_ptr failure;
    try {
        if (platform::CoreRuntime::workers().longestStep(folderLane) < patience) {
            result = co_await patiently(std::move(step), std::move(undo), patience);
        }
        if (!result) throw ReceiveError::folderBusy();
    } catch (const ReceiveError&) {
        failure = std::current_exception();
    }
    if (failure) {
        const TransportMessage decline = transport::Decline{};
        co_await exchange.channel.send(decline);
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

// Room, approval, take-over, landing and Resume. Returns the Decline outcome when the user refused the
// offer; an offer the disk has no room for is declined without asking and ends the exchange with `noSpace`,
// and one whose landing cannot begin is declined and ends the exchange with the landing's failure.
// The steps on the folder's disk may wait for a worker, or for a disk that hangs: a phone that has gone
// by the time its step begins gets nothing written for it, and the exchange ends as for a declined offer.
// A disk that does not move within the patience declines the offer with `folderBusy` (declineOnFailure).
Handled acceptOffer(Exchange& exchange, transport::FileOffer offer) {
    const std::string& senderKey = exchange.channel.peerKeyBase64();
    const int socket = exchange.wire->socket().native_handle();
    // The steps own copies of what they need: one that outlives the exchange (patiently) runs on them.
    // Such a step never looks at the socket, which is looked at only when the step starts.
    const auto checkRoom = [socket, folder = exchange.settings.downloadsDir, offer, senderKey] {
        if (platform::connectionEnded(socket)) return false;
        FileLanding::ensureRoom(folder, offer, senderKey);
        return true;
    };
    const auto nothingToUndo = [](bool) {};
    if (!co_await declineOnFailure(exchange, checkRoom, nothingToUndo)) {
        co_return ProcessOutcome(DeclinedOutcome{offer.name});
    }
    OfferApprovalRequest request{offer.name, offer.size, senderKey, {}};
    const Approval approval = co_await askApproval(exchange.settings.approveOffer, std::move(request), exchange.wire);
    if (approval == Approval::spoke) throw ReceiveError::protocolViolation(violation::bytesBeforeAnswer);
    // A phone that hung up is told nothing; the exchange ends as for a declined offer.
    if (approval == Approval::gone) co_return ProcessOutcome(DeclinedOutcome{offer.name});
    if (approval == Approval::declined) {
        const TransportMessage decline = transport::Decline{};
        co_await exchange.channel.send(decline);
        co_return ProcessOutcome(DeclinedOutcome{offer.name});
    }
    const auto started = Clock::now();
    TransferClaim claim = exchange.settings.transfers.claim({senderKey, offer.transfer_id}, exchange.self);
    co_await claim.waitForDisplaced();
    const auto land = [socket, folder = exchange.settings.downloadsDir, offer,
                       senderKey]() -> std::optional<FileLanding> {
        if (platform::connectionEnded(socket)) return std::nullopt;
        return FileLanding::begin(folder, offer, senderKey);
    };
    // A landing begun after the exchange gave up on its disk holds no byte: it goes again.
    const auto undo = [](std::optional<FileLanding>& late) {
        if (late) late->discardIfEmpty();
    };
    std::optional<FileLanding> landing = co_await declineOnFailure(exchange, land, undo);
    if (!landing) co_return ProcessOutcome(DeclinedOutcome{offer.name});
    exchange.held.emplace(HeldOffer{std::move(claim), std::move(*landing), started});
    // Until the file has landed, the connection's end is a reset whatever ends it: an orderly end tells the
    // phone that the file was taken.
    platform::setResetOnClose(exchange.wire->socket(), true);
    if (exchange.receiving) exchange.receiving();
    const TransportMessage resume = transport::Resume{offer.transfer_id, exchange.held->landing.resumeOffset()};
    co_await exchange.channel.send(resume);
    // The phone's file follows: its last small piece and its Done must not wait for a delayed acknowledgement.
    platform::acknowledgeAtOnce(exchange.wire->socket());
    co_return std::nullopt;
}

using ChunkWriter = platform::WorkerStage<ReceivedChunk*>;

// The file lands on the worker that wrote its last bytes, straight after them.
Handled finishFile(Exchange& exchange, ChunkWriter& writer) {
    if (!exchange.held) throw ReceiveError::protocolViolation(violation_text::doneWithoutOffer);
    const double duration = elapsedSeconds(exchange.held->started, Clock::now());
    const auto finish = [&] { return exchange.held->landing.finish(exchange.remoteEndpoint, duration); };
    ReceivedFile file = co_await writer.drainThen(finish);
    platform::setResetOnClose(exchange.wire->socket(), false);
    co_return ProcessOutcome(FileOutcome{std::move(file)});
}

Handled keepPushToken(const PeerStore& store, const std::string& peerPubkey, const std::string& token) {
    const auto keep = [&] { storePushToken(store, peerPubkey, token); };
    co_await platform::onWorker(keep);
    co_return std::nullopt;
}

// One handler per message kind: a kind added to TransportMessage does not compile until it has one. Every
// byte before the message is written when it is handled, or for Done, before the file lands.
Handled handleMessage(Exchange& exchange, ChunkWriter& writer, TransportMessage& message) {
    const std::string& key = exchange.channel.peerKeyBase64();
    const PeerStore& peers = exchange.settings.peers;
    const auto handlers = overloaded{
        [&](transport::FileOffer& offer) {
            if (exchange.held) throw ReceiveError::protocolViolation(violation_text::duplicateOffer);
            return acceptOffer(exchange, std::move(offer));
        },
        [&](const transport::Done&) { return finishFile(exchange, writer); },
        [&](const transport::TokenUpdate& token) {
            if (token.peer_fcm_token.size() > maxPushTokenBytes) {
                throw ReceiveError::protocolViolation(violation::tokenTooLong(token));
            }
            return keepPushToken(peers, key, token.peer_fcm_token);
        },
        [&](transport::Clipboard& clip) {
            return settled(ClipboardOutcome{std::move(clip.text), key});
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

// The placing stage of the receiver's pipeline (TransferPipeline.h): frames are received into the chunks'
// buffers in turn. A frame that says it holds file bytes enters the pipeline while an offer is held, and
// only then: it takes its place, is opened here unless it is the writer's to open, and goes to the writer.
// Every other frame is opened here; file bytes among them came with no offer held. A message is handled
// only once every byte before it is written; Done lands the file behind them (finishFile).
asio::awaitable<ProcessOutcome> exchangeFrames(Exchange& exchange, ChunkWriter& writer,
                                               std::array<ReceivedChunk, kChunksInFlight>& chunks) {
    TransportFramer& framer = exchange.channel.framer();
    StreamPlaces places(framer, PipelineDirection::receiving);
    for (std::size_t next = 0;; next = (next + 1) % chunks.size()) {
        // The buffers go round in order, so when all are with the writer the oldest is this one.
        if (writer.outstanding() == chunks.size()) co_await writer.take();
        ReceivedChunk& chunk = chunks[next];
        const std::span<std::uint8_t> body =
            co_await exchange.channel.wire().receiveLengthPrefixed(chunk.buffer.bytes());
        if (exchange.held && framer.nextHoldsFileBytes(body)) {
            const FramePlace place = places.take();
            chunk.sealed = body;
            chunk.unopened = place.slot;
            if (place.stage == PipelineStage::placing) chunk.open();
            writer.hand(&chunk);
            continue;
        }
        DecodedFrameView frame = framer.decodeInPlace(body);
        if (std::holds_alternative<ByteView>(frame)) {
            throw ReceiveError::protocolViolation(violation_text::chunkBeforeOffer);
        }
        TransportMessage& message = std::get<TransportMessage>(frame);
        if (!std::holds_alternative<transport::Done>(message)) co_await writer.drain();
        if (auto outcome = co_await handleMessage(exchange, writer, message)) {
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
    // The handshake's answer made the kernel delay acknowledgements; the phone's next message, which may wait
    // for the acknowledgement of its last handshake message, is what comes now.
    platform::acknowledgeAtOnce(wire->socket());
    if (milestones.authenticated) milestones.authenticated(channel.peerKeyBase64());

    if (channel.peerIsAmong(settings.removedPeerPubkeys)) {
        const TransportMessage unpair = transport::Unpair{};
        co_await channel.send(unpair);
        co_return ProcessOutcome(UnpairRepliedOutcome{channel.peerKeyBase64()});
    }
    if (!channel.peerIsAmong(settings.expectedPeerPubkeys)) throw ReceiveError::unauthorizedPeer();

    Exchange exchange{wire,
                      std::move(channel),
                      std::move(remoteEndpoint),
                      settings,
                      ConnectionHandle(closerOf(wire)),
                      std::move(milestones.receiving),
                      {}};
    std::array<ReceivedChunk, kChunksInFlight> chunks;
    // A failed write closes the connection at once, so the phone stops sending into a file that cannot
    // take its bytes; the write's failure is what processConnection throws.
    const auto write = [&exchange](ReceivedChunk*& chunk) {
        try {
            exchange.held->landing.append(chunk->open());
        } catch (...) {
            exchange.self.cancel();
            throw;
        }
    };
    ChunkWriter writer(write, kChunksInFlight, folderLane);
    std::optional<ProcessOutcome> outcome;
    std::exception_ptr failure;
    try {
        outcome.emplace(co_await writer.run(exchangeFrames(exchange, writer, chunks)));
    } catch (...) {
        failure = std::current_exception();
    }
    // An accepted transfer that ended before its first byte leaves nothing worth resuming. Its partial file
    // goes while this connection still holds the transfer, so a newer connection of it waits until then.
    if (exchange.held && exchange.held->landing.bytesWritten() == 0) {
        const auto discard = [&] { exchange.held->landing.discardIfEmpty(); };
        co_await platform::onWorker(discard, folderLane);
    }
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*outcome);
}

}  // namespace fernlatch
