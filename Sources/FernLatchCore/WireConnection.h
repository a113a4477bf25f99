// Whole frames over one connected TCP socket: each frame is a 4-byte big-endian body length followed by
// the body, back to back in both directions. The Noise handshake messages and every sealed transfer
// frame travel this way; this layer knows nothing of what they carry.
//
//     WireConnection wire(co_await platform::connectTcp(host, port, std::chrono::duration<double>(0.5)));
//     co_await wire.sendLengthPrefixed(message);
//     wire.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
//     Bytes reply = co_await wire.receiveLengthPrefixed();
//
// The connection owns its socket: destroying it (or close()) closes the socket. One coroutine drives it,
// with at most one send and one receive in flight, on the socket's own executor, which must be a strand
// (or a single-threaded context): the limit timer closes the socket from there. A moved-from connection
// may only be destroyed or assigned to. closerOf() closes one from any other thread.
//
// Two limits bound the reads, each optional: the idle limit applies to each read separately, so the header
// and the body of one frame each get a full period; the deadline is one moment by which every read must have
// finished, however the bytes trickle in. When either passes, the timer closes the socket; the pending read
// then fails with `idle` or `deadline`, and the connection carries no more frames. The writes have limits of
// their own, however long a write that keeps moving takes: a write whose bytes stop moving into the socket
// (the peer reads nothing, and its window and our buffer are full) for the stall limit is looked at through
// the peer's TCP (Platform/Net/PeerAnswers.h). While the peer acknowledges more of our bytes, the write goes
// on; while its TCP answers without taking more (it closed its window and answers our probes of it), the
// write waits up to the pause limit since the peer last took a byte, then closes the socket and fails with
// `stalled`; a peer whose TCP answered nothing for the stall limit closes it with `silent`. A read or write
// after close() fails with `closed`. After an `oversize` receive the stream is left mid-frame and the caller
// abandons the connection. One timer serves every read, and one every write: each is re-armed only when an
// operation needs an earlier expiry than the one it waits for, not once per operation.
//
// A frame's body is held in a buffer that grows as its bytes arrive (at most about twice what has
// arrived), so a peer that announces a large frame and sends little of it costs little memory. A
// caller that receives many frames passes its own buffer, which keeps its size across frames: once it
// has held a frame of some size, later frames up to that size are read into it with no allocation.
// Frames are read and written in as few system calls as the kernel allows.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "Platform/Bytes.h"
#include "Platform/Error.h"

namespace fernlatch {

enum class WireConnectionErrorCase {
    underlying,  // the socket reported an error; the text is its description
    oversize,    // a frame longer than maxFrameBytes, to send or announced by the peer
    eof,         // the stream ended before the expected bytes arrived
    idle,        // the idle limit passed during a read and closed the connection
    deadline,    // the deadline passed during a read and closed the connection
    stalled,     // the peer took no byte of a write for the pause limit and closed the connection
    silent,      // the peer's TCP answered nothing for the stall limit during a write and closed the connection
    closed,      // this side closed the connection (close(), closerOf())
};

class WireConnectionError : public CaseError<WireConnectionErrorCase> {
public:
    using CaseError::CaseError;

    static WireConnectionError underlying(std::string_view text);
    static WireConnectionError oversize(std::int64_t size);
    static WireConnectionError eof();
    static WireConnectionError idle();      // "wire connection idle for too long"
    static WireConnectionError deadline();  // "wire connection took too long"
    static WireConnectionError stalled();   // "wire connection stopped taking bytes"
    static WireConnectionError silent();    // "wire connection's peer stopped answering"
    static WireConnectionError closed();    // "wire connection closed on this side"
};

// When a connection last received bytes. Shared, so that any thread may read it, also once the connection
// is gone.
class WireActivity {
public:
    using Clock = std::chrono::steady_clock;

    WireActivity() noexcept { noteReceived(); }

    Clock::time_point lastReceived() const noexcept {
        return Clock::time_point(Clock::duration(lastReceived_.load(std::memory_order_relaxed)));
    }
    void noteReceived() noexcept {
        lastReceived_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }

private:
    std::atomic<Clock::rep> lastReceived_{};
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

    // Both limits are read when a read starts, so a change applies to the reads after it; empty means no
    // limit.
    std::optional<std::chrono::duration<double>> idleTimeout;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Read when a write starts, like the read limits: how long a write may go without moving a byte before
    // the peer's TCP is looked at, and how long that TCP may answer nothing; empty means no write limit.
    std::optional<std::chrono::duration<double>> stallTimeout;
    // How long a peer whose TCP still answers may take no byte of a write; empty: the stall limit.
    std::optional<std::chrono::duration<double>> pauseTimeout;

    // Writes the header and the body with one gathered write; the body must stay alive until it completes.
    // An oversize body fails before anything is written.
    asio::awaitable<void> sendLengthPrefixed(ByteView body);

    // Reads one frame and returns its body. An announced length over `cap` (at most maxFrameBytes) fails
    // without reading or allocating the body; callers that expect only small frames give a smaller cap.
    asio::awaitable<Bytes> receiveLengthPrefixed(std::size_t cap = maxFrameBytes);

    // The same into `buffer`, which only grows: the body is its first bytes, returned as a view that
    // stays valid until the buffer is used again.
    asio::awaitable<std::span<std::uint8_t>> receiveLengthPrefixed(Bytes& buffer, std::size_t cap = maxFrameBytes);

    // Closes the socket; pending operations then fail with `closed`. Never throws.
    void close() noexcept;

    asio::ip::tcp::socket& socket() noexcept;

    std::shared_ptr<const WireActivity> activity() const noexcept;

private:
    struct State;
    class ReadLimits;
    class WriteWatch;

    // Reads into `into` until it is full, under limits already armed.
    asio::awaitable<void> receiveInto(std::span<std::uint8_t> into);

    // Shared so that an idle timer handler can find out, through a weak reference, whether the
    // connection still exists.
    std::shared_ptr<State> state_;
};

// A function that closes `wire` from any thread: the close is posted to the connection's executor and
// does nothing once the connection is gone. Safe to call more than once.
std::function<void()> closerOf(const std::shared_ptr<WireConnection>& wire);

}  // namespace fernlatch
