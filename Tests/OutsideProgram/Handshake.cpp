// Two ends of the engine's secure channel over loopback, from a program outside the tree: coroutine
// frames made here are awaited and freed in the engine and the other way round, which works only when
// both were compiled with the same Asio settings. Prints "handshake ok" and exits 0 when the responder
// received the initiator's message under the initiator's key.
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "FernLatchCore/SecureChannel.h"
#include "FernLatchCore/WireConnection.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Net/Tcp.h"

// They come with FernLatch::fl_core, not from this project; without them coroutine frames could be
// allocated one way here and freed another way in the engine.
#if !defined(ASIO_DISABLE_STD_ALIGNED_ALLOC) || !defined(ASIO_NO_DEPRECATED) || !defined(OPENSSL_NO_DEPRECATED)
#error "the engine's compile definitions did not come with FernLatch::fl_core"
#endif

using namespace fernlatch;
using platform::X25519PrivateKey;

namespace {

Bytes prologue() {
    return Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end());
}

Bytes raw(const X25519PrivateKey& key) {
    const auto& bytes = key.publicKey().raw();
    return Bytes(bytes.begin(), bytes.end());
}

asio::awaitable<std::string> respond(std::shared_ptr<asio::ip::tcp::acceptor> acceptor, X25519PrivateKey key,
                                     Bytes initiatorKey) {
    WireConnection wire(co_await acceptor->async_accept(asio::use_awaitable));
    SecureChannel channel = co_await SecureChannel::respond(wire, key, prologue());
    if (!channel.peerIs(initiatorKey)) co_return "another initiator key";
    const DecodedFrame frame = co_await channel.receive();
    const auto* message = std::get_if<TransportMessage>(&frame);
    const auto* name = message ? std::get_if<transport::SetName>(message) : nullptr;
    co_return name ? name->name : "no SetName";
}

asio::awaitable<void> initiate(std::uint16_t port, X25519PrivateKey key, Bytes responderKey) {
    WireConnection wire(co_await platform::connectTcp("127.0.0.1", port, std::chrono::seconds(5)));
    SecureChannel channel = co_await SecureChannel::initiate(wire, key, prologue(), responderKey);
    const TransportMessage hello = transport::SetName{"outside"};
    co_await channel.send(hello);
}

}  // namespace

int main() {
    try {
        platform::CoreRuntime runtime(2);
        const auto initiatorKey = X25519PrivateKey::generate();
        const auto responderKey = X25519PrivateKey::generate();
        const auto strand = runtime.makeStrand();
        auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(platform::listenTcp(strand, 0));
        const std::uint16_t port = acceptor->local_endpoint().port();

        auto responder = runtime.spawn(strand, respond(acceptor, responderKey, raw(initiatorKey)));
        auto initiator = runtime.spawn(initiate(port, initiatorKey, raw(responderKey)));
        initiator.get();
        const std::string received = responder.get();
        if (received != "outside") {
            std::fprintf(stderr, "handshake failed: %s\n", received.c_str());
            return 1;
        }
        std::puts("handshake ok");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "handshake failed: %s\n", error.what());
        return 1;
    }
}
