// Both ends of the secure channel over real loopback TCP: the Noise XX handshake in wire frames, then
// every transfer message and binary frames up to the largest plaintext, in both directions.
#include <gtest/gtest.h>

#include <asio/use_awaitable.hpp>

#include "FernLatchCore/TransportFrame.h"
#include "FernLatchCore/WireConnection.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Net/Tcp.h"
#include "Support/ScriptedPeer.h"

namespace fernlatch {
namespace {

using namespace std::chrono_literals;
using platform::X25519PrivateKey;

std::vector<DecodedFrame> everyFrame() {
    using namespace transport;
    Bytes large(TransportFramer::maxPlaintextBytes - 1);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    return {
        TransportMessage(FileOffer{"holiday/photo.jpg", 1 << 20, "image/jpeg", "6F1C2D8E-0000-4000-8000-00000000ABCD"}),
        TransportMessage(Resume{"6F1C2D8E-0000-4000-8000-00000000ABCD", 524288}),
        TransportMessage(TokenUpdate{"fcm:token/with/slashes"}),
        TransportMessage(Clipboard{"https://example.invalid/a b", "text/plain"}),
        TransportMessage(SetName{"Pixel 8"}),
        TransportMessage(NameUpdate{"Work phone"}),
        TransportMessage(Done{}),
        TransportMessage(Unpair{}),
        TransportMessage(Decline{}),
        Bytes{},
        Bytes(std::size_t{1} << 20, 0xa5),
        std::move(large),
    };
}

asio::awaitable<void> sendAll(WireConnection& wire, TransportFramer& framer, const std::vector<DecodedFrame>& frames) {
    for (const auto& frame : frames) {
        if (auto* message = std::get_if<TransportMessage>(&frame)) {
            co_await wire.sendLengthPrefixed(framer.encodeJSON(*message));
        } else {
            co_await wire.sendLengthPrefixed(framer.encodeBinary(std::get<Bytes>(frame)));
        }
    }
}

asio::awaitable<std::vector<DecodedFrame>> receiveAll(WireConnection& wire, TransportFramer& framer,
                                                      std::size_t count) {
    std::vector<DecodedFrame> frames;
    for (std::size_t i = 0; i < count; ++i) frames.push_back(framer.decode(co_await wire.receiveLengthPrefixed()));
    co_return frames;
}

// Runs one side: the handshake, then the initiator sends `frames` and the responder, which expects as
// many, echoes what it received.
asio::awaitable<std::vector<DecodedFrame>> runSide(WireConnection wire, NoiseHandshake handshake,
                                                   platform::X25519PublicKey expectedPeer,
                                                   std::vector<DecodedFrame> frames) {
    const bool initiator = handshake.role() == NoiseRole::initiator;
    if (initiator) {
        co_await wire.sendLengthPrefixed(handshake.writeMessage({}));
        handshake.readMessage(co_await wire.receiveLengthPrefixed());
        co_await wire.sendLengthPrefixed(handshake.writeMessage({}));
    } else {
        handshake.readMessage(co_await wire.receiveLengthPrefixed());
        co_await wire.sendLengthPrefixed(handshake.writeMessage({}));
        handshake.readMessage(co_await wire.receiveLengthPrefixed());
    }
    TransportFramer framer(handshake.finalize());
    if (framer.session().remoteStaticPublicKey() != expectedPeer) throw std::runtime_error("unexpected peer key");

    std::vector<DecodedFrame> received;
    if (initiator) {
        co_await sendAll(wire, framer, frames);
        received = co_await receiveAll(wire, framer, frames.size());
    } else {
        received = co_await receiveAll(wire, framer, frames.size());
        co_await sendAll(wire, framer, received);
    }
    co_return received;
}

// Coroutines take their inputs by value: a lambda coroutine's captures would die with the lambda.
asio::awaitable<std::vector<DecodedFrame>> acceptAndRespond(std::shared_ptr<asio::ip::tcp::acceptor> acceptor,
                                                            X25519PrivateKey key, platform::X25519PublicKey peer,
                                                            std::vector<DecodedFrame> expected) {
    auto socket = co_await acceptor->async_accept(asio::use_awaitable);
    co_return co_await runSide(WireConnection(std::move(socket)),
                               NoiseHandshake(NoiseRole::responder, key, kFernLatchPrologue), peer,
                               std::move(expected));
}

asio::awaitable<std::vector<DecodedFrame>> connectAndInitiate(std::uint16_t port, X25519PrivateKey key,
                                                              platform::X25519PublicKey peer,
                                                              std::vector<DecodedFrame> frames) {
    auto socket = co_await platform::connectTcp("127.0.0.1", port, 5s);
    co_return co_await runSide(WireConnection(std::move(socket)),
                               NoiseHandshake(NoiseRole::initiator, key, kFernLatchPrologue), peer, std::move(frames));
}

TEST(SecureChannel, HandshakeAndEveryFrameTravelBothWaysOverLoopback) {
    platform::CoreRuntime runtime(2);
    const auto initiatorKey = X25519PrivateKey::generate();
    const auto responderKey = X25519PrivateKey::generate();
    const auto frames = everyFrame();

    auto listenerStrand = runtime.makeStrand();
    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(platform::listenTcp(listenerStrand, 0));
    const std::uint16_t port = acceptor->local_endpoint().port();

    auto responder =
        runtime.spawn(listenerStrand, acceptAndRespond(acceptor, responderKey, initiatorKey.publicKey(), frames));
    auto initiator = runtime.spawn(connectAndInitiate(port, initiatorKey, responderKey.publicKey(), frames));

    // The responder's copy is what arrived at it; the initiator's is what came back.
    EXPECT_TRUE(testing::getWithin(std::move(responder), 60s) == frames);
    EXPECT_TRUE(testing::getWithin(std::move(initiator), 60s) == frames);
}

}  // namespace
}  // namespace fernlatch
