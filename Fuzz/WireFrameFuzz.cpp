// Streams the input into a WireConnection over a connected socket pair and reads frames until the stream
// ends. Every failure must be a WireConnectionError, and the frames read must be exactly the input's
// length-prefixed prefix. A body's buffer grows only as its bytes arrive, so an input that announces a
// frame of 16 MiB costs about what the input holds.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <exception>

#include "FernLatchCore/WireConnection.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static asio::io_context io;

    // A connected pair of stream sockets stands in for a TCP connection: the connection only reads and
    // writes, and making one is no blocking call that libFuzzer's timeout alarm can interrupt.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) __builtin_trap();
    tcp::socket writer(io, tcp::v4(), ends[0]);
    tcp::socket reader(io, tcp::v4(), ends[1]);
    // Written as the reader reads, so that an input larger than the pair's buffer does not block; the
    // reader may stop early, and then the rest meets a closed end.
    asio::async_write(writer, asio::buffer(data, size), [&writer](std::error_code, std::size_t) {
        std::error_code ignored;
        writer.shutdown(tcp::socket::shutdown_send, ignored);
    });
    asio::co_spawn(io, readFrames(WireConnection(std::move(reader)), ByteView(data, size)),
                   [](std::exception_ptr error) {
                       if (error) std::rethrow_exception(error);
                   });
    io.restart();
    io.run();
    return 0;
}
