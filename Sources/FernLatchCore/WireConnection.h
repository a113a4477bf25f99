// Whole frames over one connected TCP socket: each frame is a 4-byte big-endian body length followed by
// the body, back to back in both directions. The Noise handshake messages and every sealed transfer
// frame travel this way; this layer knows nothing of what they carry.
//
//     WireConnection wire(co_await platform::connectTcp(host, port, std::chrono::duration<double>(0.5)));
//     co_await wire.sendLengthPrefixed(message);
//     wire.idleTimeout = std::chrono::duration<double>(1.5);
//     Bytes reply = co_await wire.receiveLengthPrefixed();
//
// The connection owns its socket: destroying it (or close()) closes the socket. One coroutine drives it,
// with at most one send and one receive in flight, on the socket's own executor, which must be a strand
// (or a single-threaded context): the idle timer closes the socket from there. A moved-from connection
// may only be destroyed or assigned to.
//
// The idle limit applies to each read separately, so the header and the body of one frame each get a
// full period. When it passes, the timer closes the socket; it never ends the read itself. The pending
// read then fails through its own completion ("wire I/O error: Operation aborted.", or `eof`), and the
// connection carries no more frames. After an `oversize` receive the stream is left mid-frame and the
// caller abandons the connection.
#pragma once

#include "Platform/Bytes.h"
#include "Platform/Error.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace fernlatch {

enum class WireConnectionErrorCase {
    underlying,  // the socket reported an error; the text is its description
    oversize,    // a frame longer than maxFrameBytes, to send or announced by the peer
    eof,         // the stream ended before the expected bytes arrived
};

class WireConnectionError : public CaseError<WireConnectionErrorCase> {
public:
    using CaseError::CaseError;

    static WireConnectionError underlying(std::string_view text);
    static WireConnectionError oversize(std::int64_t size);
    static WireConnectionError eof();
};

class WireConnection {
public:
    using Error = WireConnectionError;

    // The largest sealed transfer frame (16 MiB of plaintext and its tag) with room to spare.
    static constexpr std::size_t maxFrameBytes = 16'777'280;
    static constexpr std::size_t lengthPrefixBytes = 4;

    explicit WireConnection(asio::ip::tcp::socket socket);

    WireConnection(WireConnection&&) noexcept = default;
    WireConnection& operator=(WireConnection&&) noexcept = default;

    // Empty means no limit. Read when a read starts, so a change applies to the reads after it.
    std::optional<std::chrono::duration<double>> idleTimeout;

    // Writes the header and the body with one gathered write; the body must stay alive until it completes.
    // An oversize body fails before anything is written.
    asio::awaitable<void> sendLengthPrefixed(ByteView body);

    // Reads one frame and returns its body. An announced length over `cap` (at most maxFrameBytes) fails
    // without reading or allocating the body; callers that expect only small frames give a smaller cap.
    asio::awaitable<Bytes> receiveLengthPrefixed(std::size_t cap = maxFrameBytes);

    // Closes the socket; pending operations then fail. Never throws.
    void close() noexcept;

    asio::ip::tcp::socket& socket() noexcept;

private:
    struct State;

    asio::awaitable<void> receiveExact(std::span<std::uint8_t> into);

    // Shared so that an idle timer handler can find out, through a weak reference, whether the
    // connection still exists.
    std::shared_ptr<State> state_;
};

}  // namespace fernlatch
