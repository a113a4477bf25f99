/*
 * Receives exactly one file over one inbound connection. It listens on a port, accepts the first
 * connection within a timeout, runs the handshake as responder, checks the phone's key, and then
 * reads frames until Done. Chunks go to a Reception, which writes them through a FileLanding once
 * an offer has opened one. Messages go to Reception::react, which answers with nothing, with a
 * reply to send back (the Resume for an offer), or with the landed file that ends the call.
 * Reception holds the only state, so an offer must come first and only once.
 */
#include "FernLatchCore/OneShotReceive.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include <optional>
#include <variant>

#include "FernLatchCore/FileLanding.h"
#include "FernLatchCore/InboundConnection.h"
#include "FernLatchCore/SecureChannel.h"
#include "FernLatchCore/WireConnection.h"
#include "Platform/Coroutines.h"
#include "Platform/Net/NetError.h"
#include "Platform/Net/Tcp.h"
#include "Platform/Net/TimerDuration.h"
#include "Platform/Overloaded.h"

namespace fernlatch {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The protocol-violation texts of this path alone.
namespace violation {
constexpr std::string_view resume = "unexpected Resume from sender";
constexpr std::string_view clipboard = "clipboard frame on one-shot receive path";
constexpr std::string_view name = "name frame on one-shot receive path";
}  // namespace violation

// The acceptor lives only in this coroutine, so exactly one connection is taken and the listener
// is closed when the socket is returned or an error is thrown.
asio::awaitable<tcp::socket> acceptFirst(std::uint16_t port, std::chrono::duration<double> timeout,
                                         std::function<void(std::uint16_t)> onListening) {
    using namespace asio::experimental::awaitable_operators;
    const auto executor = co_await asio::this_coro::executor;
    std::optional<tcp::acceptor> acceptor;
    try {
        acceptor.emplace(platform::listenTcp(executor, port));
    } catch (const platform::NetError& error) {
        throw ReceiveError::listenerStartFailed(error.what());
    }
    // The port is read back from the bound acceptor and reported before the wait starts, so the
    // caller learns the port actually in use.
    if (onListening) onListening(acceptor->local_endpoint().port());

    platform::Timer deadline(executor);
    // A timeout of zero or less means no limit: the timer is set to the farthest time point.
    if (timeout > timeout.zero()) {
        deadline.expires_after(platform::timerDuration(timeout));
    } else {
        deadline.expires_at(platform::Timer::time_point::max());
    }
    // The || operator cancels whichever side loses. Index 1 means the timer finished first, and
    // reportingAwaitable hands back the accept error with the socket instead of throwing.
    auto first = co_await (acceptor->async_accept(platform::reportingAwaitable) || deadline.async_wait());
    if (first.index() == 1) throw ReceiveError::timedOut();
    auto [error, socket] = std::move(std::get<0>(first));
    if (error) throw ReceiveError::listenerStartFailed(error.message());
    // Marks the accepted socket close-on-exec so that child processes do not inherit it.
    platform::closeOnExec(socket.native_handle());
    co_return std::move(socket);
}

// What a message of the phone asks for: nothing (read on), a reply, or the end with the landed file.
using Reaction = std::variant<std::monostate, TransportMessage, ReceivedFile>;

// The one file of the connection, from its offer to Done.
struct Reception {
    std::filesystem::path downloadsDir;
    std::string senderKey;
    std::string remoteEndpoint;
    // Stays empty until a FileOffer arrives; append and the FileOffer and Done handlers treat its
    // presence as the offer having been seen.
    std::optional<FileLanding> landing{};
    // Set when the offer arrives, so the elapsed time passed to finish runs from the offer to
    // Done, not from the accept.
    Clock::time_point started{};

    void append(ByteView chunk) {
        if (!landing) throw ReceiveError::protocolViolation(violation_text::chunkBeforeOffer);
        landing->append(chunk);
    }

    // One handler per message kind: a kind added to TransportMessage does not compile until it has one.
    Reaction react(const TransportMessage& message) {
        const auto handlers = overloaded{
            [this](const transport::FileOffer& offer) -> Reaction {
                if (landing) throw ReceiveError::protocolViolation(violation_text::duplicateOffer);
                started = Clock::now();
                landing.emplace(FileLanding::begin(downloadsDir, offer, senderKey));
                // The reply carries the offer's transfer id and the landing's resume offset,
                // telling the phone where to continue sending.
                return transport::Resume{offer.transfer_id, landing->resumeOffset()};
            },
            [this](const transport::Done&) -> Reaction {
                if (!landing) throw ReceiveError::protocolViolation(violation_text::doneWithoutOffer);
                return landing->finish(remoteEndpoint, elapsedSeconds(started, Clock::now()));
            },
            [](const transport::TokenUpdate&) -> Reaction { return {}; },
            [](const transport::Resume&) -> Reaction { throw ReceiveError::protocolViolation(violation::resume); },
            [](const transport::Clipboard&) -> Reaction {
                throw ReceiveError::protocolViolation(violation::clipboard);
            },
            [](const transport::SetName&) -> Reaction { throw ReceiveError::protocolViolation(violation::name); },
            [](const transport::NameUpdate&) -> Reaction { throw ReceiveError::protocolViolation(violation::name); },
            [](const transport::Unpair&) -> Reaction { throw ReceiveError::protocolViolation(violation::name); },
            [](const transport::Decline&) -> Reaction { throw ReceiveError::protocolViolation(violation::name); },
        };
        return std::visit(handlers, message);
    }
};

}  // namespace

asio::awaitable<ReceivedFile> receiveOneTransfer(platform::X25519PrivateKey staticKey, Bytes expectedPeerPubkey,
                                                 std::filesystem::path downloadsDir, std::uint16_t port, Bytes prologue,
                                                 std::chrono::duration<double> acceptTimeout,
                                                 std::function<void(std::uint16_t)> onListening) {
    // Creating the folder before listening makes a folder that cannot be created fail the call
    // before any phone connects.
    std::filesystem::create_directories(downloadsDir);
    tcp::socket socket = co_await acceptFirst(port, acceptTimeout, std::move(onListening));
    // Reads the endpoint with an error code so that a peer already gone does not throw; the
    // endpoint text is then left empty.
    std::error_code endpointError;
    const auto remote = socket.remote_endpoint(endpointError);
    WireConnection wire(std::move(socket));

    SecureChannel channel = co_await respondToHandshake(wire, std::move(staticKey), std::move(prologue));
    // The handshake accepts any static key, so the phone's key is compared here, before any frame
    // is read.
    if (!channel.peerIs(expectedPeerPubkey)) throw ReceiveError::unauthorizedPeer();
    // After each answer the phone's small messages follow: they must not wait for a delayed acknowledgement.
    platform::acknowledgeAtOnce(wire.socket());

    Reception reception{downloadsDir, channel.peerKeyBase64(),
                        endpointError ? std::string() : platform::endpointText(remote)};
    // Leaves only by returning the landed file or by an exception from receive, append, react or
    // send.
    for (;;) {
        DecodedFrame frame = co_await channel.receive();
        if (const auto* chunk = std::get_if<Bytes>(&frame)) {
            reception.append(*chunk);
            continue;
        }
        Reaction reaction = reception.react(std::get<TransportMessage>(frame));
        if (auto* file = std::get_if<ReceivedFile>(&reaction)) co_return std::move(*file);
        if (const auto* reply = std::get_if<TransportMessage>(&reaction)) {
            co_await channel.send(*reply);
            // Applied again after each reply, for the same reason as after the handshake.
            platform::acknowledgeAtOnce(wire.socket());
        }
    }
}

}  // namespace fernlatch
