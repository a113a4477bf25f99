#include "FernLatchCore/OneShotReceive.h"

#include "FernLatchCore/FileLanding.h"
#include "FernLatchCore/InboundConnection.h"
#include "FernLatchCore/SendTransfer.h"
#include "FernLatchCore/WireConnection.h"
#include "Platform/Net/NetError.h"
#include "Platform/Net/Tcp.h"
#include "Platform/Net/TimerDuration.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <optional>
#include <variant>

namespace fernlatch {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto asTuple = asio::experimental::as_tuple(asio::use_awaitable);

// The protocol-violation texts of this path alone.
namespace violation {
constexpr std::string_view resume = "unexpected Resume from sender";
constexpr std::string_view clipboard = "clipboard frame on one-shot receive path";
constexpr std::string_view name = "name frame on one-shot receive path";
}  // namespace violation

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
    if (onListening) onListening(acceptor->local_endpoint().port());

    asio::steady_timer deadline(executor);
    if (timeout > timeout.zero()) {
        deadline.expires_after(platform::timerDuration(timeout));
    } else {
        deadline.expires_at(asio::steady_timer::time_point::max());
    }
    auto first = co_await (acceptor->async_accept(asTuple) || deadline.async_wait(asTuple));
    if (first.index() == 1) throw ReceiveError::timedOut();
    auto [error, socket] = std::move(std::get<0>(first));
    if (error) throw ReceiveError::listenerStartFailed(error.message());
    co_return std::move(socket);
}

}  // namespace

asio::awaitable<ReceivedFile> receiveOneTransfer(platform::X25519PrivateKey staticKey, Bytes expectedPeerPubkey,
                                                 std::filesystem::path downloadsDir, std::uint16_t port, Bytes prologue,
                                                 std::chrono::duration<double> acceptTimeout,
                                                 std::function<void(std::uint16_t)> onListening) {
    std::filesystem::create_directories(downloadsDir);
    tcp::socket socket = co_await acceptFirst(port, acceptTimeout, std::move(onListening));
    std::error_code endpointError;
    const auto remote = socket.remote_endpoint(endpointError);
    const std::string remoteEndpoint = endpointError ? std::string() : platform::endpointText(remote);
    WireConnection wire(std::move(socket));

    AuthenticatedPhone phone = co_await respondToHandshake(wire, std::move(staticKey), std::move(prologue));
    if (!constantTimeEquals(phone.remoteKey, expectedPeerPubkey)) throw ReceiveError::unauthorizedPeer();

    std::optional<FileLanding> landing;
    Clock::time_point started;
    for (;;) {
        DecodedFrame frame = phone.framer.decode(co_await wire.receiveLengthPrefixed());
        if (auto* chunk = std::get_if<Bytes>(&frame)) {
            if (!landing) throw ReceiveError::protocolViolation(violation_text::chunkBeforeOffer);
            landing->append(*chunk);
            continue;
        }
        const auto& message = std::get<TransportMessage>(frame);
        if (const auto* offer = std::get_if<transport::FileOffer>(&message)) {
            if (landing) throw ReceiveError::protocolViolation(violation_text::duplicateOffer);
            started = Clock::now();
            landing.emplace(FileLanding::begin(downloadsDir, *offer, phone.remoteKeyBase64));
            const Bytes resume =
                phone.framer.encodeJSON(transport::Resume{offer->transfer_id, landing->resumeOffset()});
            co_await wire.sendLengthPrefixed(resume);
        } else if (std::holds_alternative<transport::Done>(message)) {
            if (!landing) throw ReceiveError::protocolViolation(violation_text::doneWithoutOffer);
            co_return landing->finish(remoteEndpoint, elapsedSeconds(started, Clock::now()));
        } else if (std::holds_alternative<transport::Resume>(message)) {
            throw ReceiveError::protocolViolation(violation::resume);
        } else if (std::holds_alternative<transport::Clipboard>(message)) {
            throw ReceiveError::protocolViolation(violation::clipboard);
        } else if (!std::holds_alternative<transport::TokenUpdate>(message)) {
            throw ReceiveError::protocolViolation(violation::name);
        }
    }
}

}  // namespace fernlatch
