// Both ends of the secure channel over real loopback TCP: the Noise XX handshake in wire frames with its
// key check and its cap, then every transfer message and binary frames up to the largest plaintext, in
// both directions.
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "FernLatchCore/SecureChannel.h"
#include "FernLatchCore/TransportFrame.h"
#include "FernLatchCore/WireConnection.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Net/Tcp.h"
#include "Support/ScriptedPeer.h"
#include "Support/Waiting.h"
#include "SupportCore/PhoneSender.h"

namespace fernlatch {
namespace {

using platform::X25519PrivateKey;

Bytes prologue() {
    return Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end());
}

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

asio::awaitable<void> sendAll(SecureChannel& channel, const std::vector<DecodedFrame>& frames) {
    for (const auto& frame : frames) {
        if (auto* message = std::get_if<TransportMessage>(&frame)) {
            co_await channel.send(*message);
        } else {
            co_await channel.sendFileBytes(std::get<Bytes>(frame));
        }
    }
}

asio::awaitable<std::vector<DecodedFrame>> receiveAll(SecureChannel& channel, std::size_t count) {
    std::vector<DecodedFrame> frames;
    for (std::size_t i = 0; i < count; ++i) frames.push_back(co_await channel.receive());
    co_return frames;
}

// The responder's side: accepts, answers the handshake, checks the initiator's key, and echoes as many
// frames as it expects.
asio::awaitable<std::vector<DecodedFrame>> acceptAndEcho(std::shared_ptr<asio::ip::tcp::acceptor> acceptor,
                                                         X25519PrivateKey key, Bytes initiatorKey, std::size_t count) {
    WireConnection wire(co_await acceptor->async_accept(asio::use_awaitable));
    SecureChannel channel = co_await SecureChannel::respond(wire, key, prologue());
    if (!channel.peerIs(initiatorKey)) throw std::runtime_error("unexpected initiator key");
    std::vector<DecodedFrame> received = co_await receiveAll(channel, count);
    co_await sendAll(channel, received);
    co_return received;
}

// The initiator's side: connects, runs the handshake expecting `responderKey`, sends `frames` and
// returns what came back.
asio::awaitable<std::vector<DecodedFrame>> connectAndSend(std::uint16_t port, X25519PrivateKey key, Bytes responderKey,
                                                          std::vector<DecodedFrame> frames) {
    WireConnection wire(co_await platform::connectTcp("127.0.0.1", port, testing::waitLimit));
    SecureChannel channel = co_await SecureChannel::initiate(wire, key, prologue(), std::move(responderKey));
    co_await sendAll(channel, frames);
    co_return co_await receiveAll(channel, frames.size());
}

TEST(SecureChannel, HandshakeAndEveryFrameTravelBothWaysOverLoopback) {
    platform::CoreRuntime runtime(2);
    const auto initiatorKey = X25519PrivateKey::generate();
    const auto responderKey = X25519PrivateKey::generate();
    const auto frames = everyFrame();

    auto listenerStrand = runtime.makeStrand();
    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(platform::listenTcp(listenerStrand, 0));
    const std::uint16_t port = acceptor->local_endpoint().port();

    auto responder = runtime.spawn(
        listenerStrand, acceptAndEcho(acceptor, responderKey, testing::rawPublicKey(initiatorKey), frames.size()));
    auto initiator = runtime.spawn(connectAndSend(port, initiatorKey, testing::rawPublicKey(responderKey), frames));

    // The responder's copy is what arrived at it; the initiator's is what came back.
    EXPECT_TRUE(testing::getWithin(std::move(responder)) == frames);
    EXPECT_TRUE(testing::getWithin(std::move(initiator)) == frames);
}

TEST(SecureChannel, TheInitiatorRefusesAnotherResponderKey) {
    platform::CoreRuntime runtime(2);
    auto listenerStrand = runtime.makeStrand();
    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(platform::listenTcp(listenerStrand, 0));
    const auto responderKey = X25519PrivateKey::generate();
    const auto initiatorKey = X25519PrivateKey::generate();
    auto responder =
        runtime.spawn(listenerStrand, acceptAndEcho(acceptor, responderKey, testing::rawPublicKey(initiatorKey), 0));
    auto initiator = runtime.spawn(connectAndSend(acceptor->local_endpoint().port(), initiatorKey,
                                                  testing::rawPublicKey(X25519PrivateKey::generate()), {}));
    const auto error = testing::thrownBy<SecureChannelError>([&] { testing::getWithin(std::move(initiator)); });
    EXPECT_EQ(error.errorCase(), SecureChannelErrorCase::unauthorizedPeer);
    EXPECT_EQ(std::string(error.what()), "remote pubkey \u2260 paired peer");
    EXPECT_EQ(error.caseName(), "unauthorizedPeer");
    testing::getWithin(std::move(responder));
}

// The handshake in `role` against whatever listens on `port`.
asio::awaitable<void> handshakeWith(std::uint16_t port, NoiseRole role) {
    WireConnection wire(co_await platform::connectTcp("127.0.0.1", port, testing::waitLimit));
    wire.idleTimeout = testing::waitLimit;
    if (role == NoiseRole::initiator) {
        co_await SecureChannel::initiate(wire, X25519PrivateKey::generate(), prologue(), Bytes(32));
    } else {
        co_await SecureChannel::respond(wire, X25519PrivateKey::generate(), prologue());
    }
}

// A peer that has not proved its key may announce a handshake message of at most 64 KiB, in either role:
// a larger one ends the handshake before its body is read.
TEST(SecureChannel, HandshakeMessagesAreCappedBeforeTheirBodyIsRead) {
    struct Case {
        NoiseRole role;
        std::uint32_t announced;
        std::string text;
    };
    const Case cases[] = {
        {NoiseRole::responder, 65537, "noise handshake failed: wire frame size 65537 exceeds cap"},
        {NoiseRole::initiator, 65537, "noise handshake failed: wire frame size 65537 exceeds cap"},
        {NoiseRole::responder, 65536, "noise handshake failed: wire EOF before expected bytes"},
    };
    platform::CoreRuntime runtime(1);
    for (const auto& c : cases) {
        testing::ScriptedPeer peer;
        auto side = runtime.spawn(handshakeWith(peer.port(), c.role));
        peer.accept();
        if (c.role == NoiseRole::initiator) peer.receive(4 + 32);  // the first message: the initiator's ephemeral key
        peer.send(bigEndian32(c.announced));
        peer.close();
        const auto error = testing::thrownBy<SecureChannelError>([&] { testing::getWithin(std::move(side)); });
        EXPECT_EQ(error.errorCase(), SecureChannelErrorCase::handshakeFailed);
        EXPECT_EQ(std::string(error.what()), c.text);
    }
}

}  // namespace
}  // namespace fernlatch
