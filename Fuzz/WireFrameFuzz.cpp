// Streams the input into a WireConnection over loopback TCP and reads frames until the stream ends.
// Every failure must be a WireConnectionError, and the frames read must be exactly the input's
// length-prefixed prefix. A body's buffer grows only as its bytes arrive, so an input that announces a
// frame of 16 MiB costs about what the input holds.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>

#include "FernLatchCore/WireConnection.h"
#include "Platform/Net/Tcp.h"

using namespace fernlatch;
using asio::ip::tcp;

namespace {

asio::awaitable<void> readFrames(WireConnection wire, ByteView input) {
    std::size_t offset = 0;
    try {
        for (;;) {
            Bytes body = co_await wire.receiveLengthPrefixed();
            offset += WireConnection::lengthPrefixBytes;
            if (offset + body.size() > input.size() ||
                !std::equal(body.begin(), body.end(), input.begin() + static_cast<std::ptrdiff_t>(offset))) {
                __builtin_trap();
            }
            offset += body.size();
        }
    } catch (const WireConnectionError&) {
    }
}

// Closing with a zero linger resets the connection, so that thousands of runs leave no TIME_WAIT
// sockets behind to exhaust the loopback ports.
void resetOnClose(tcp::socket& socket) {
    socket.set_option(asio::socket_base::linger(true, 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static asio::io_context io;
    static tcp::acceptor acceptor = platform::listenTcp(io.get_executor(), 0);

    tcp::socket writer(io);
    writer.connect({asio::ip::address_v4::loopback(), acceptor.local_endpoint().port()});
    tcp::socket reader = acceptor.accept();
    resetOnClose(writer);
    resetOnClose(reader);
    asio::write(writer, asio::buffer(data, size));
    writer.shutdown(tcp::socket::shutdown_send);

    asio::co_spawn(io, readFrames(WireConnection(std::move(reader)), ByteView(data, size)),
                   [](std::exception_ptr error) {
                       if (error) std::rethrow_exception(error);
                   });
    io.restart();
    io.run();
    return 0;
}
