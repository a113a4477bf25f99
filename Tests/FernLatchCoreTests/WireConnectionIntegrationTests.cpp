/*
 * Runs a real WireConnection over loopback TCP against a ScriptedPeer that the test thread drives
 * byte by byte, and checks several things: the length-prefixed framing in both directions, the
 * frame-size cap, the case and wording of each failure, the idle, deadline and stall limits,
 * closing, and reuse of a caller's receive buffer. The fixture connects in SetUp and destroys the
 * connection in TearDown, both on its own strand. Tests hand coroutine helpers to start or run, so
 * every call on the connection happens on that strand while the test thread plays the peer.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "FernLatchCore/WireConnection.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Net/Tcp.h"
#include "Support/ScriptedPeer.h"

namespace fernlatch {
namespace {

using namespace std::chrono_literals;
using fernlatch::testing::expectFailure;
using fernlatch::testing::getWithin;
using fernlatch::testing::ScriptedPeer;
using Seconds = std::chrono::duration<double>;

// Every way the stream can end early, between frames or partway through a header or body, must
// give this one message.
const std::string eofText = "wire EOF before expected bytes";

// A WireConnection on a strand of its own, facing a scripted peer. Every operation on the connection runs
// on that strand, as the engine runs it.
class WireConnectionTest : public ::testing::Test {
protected:
    // The connect is awaited to completion before peer.accept() is called, so the peer must
    // already be listening once it is constructed.
    void SetUp() override {
        run(connect(peer.port()));
        peer.accept();
    }

    // The connection is destroyed on the strand like every other operation. After the destroy
    // test's own drop the optional is already empty, so this reset does nothing.
    void TearDown() override { run(drop()); }

    // Returns at once with a future, so the test thread can act as the peer while the operation is
    // still pending on the strand.
    template <class T>
    std::future<T> start(asio::awaitable<T> work) {
        return runtime.spawn(strand, std::move(work));
    }

    // Starts the work and waits for it through getWithin; suited to work whose input the peer has
    // already sent or which needs nothing from the peer.
    template <class T>
    T run(asio::awaitable<T> work) {
        return getWithin(start(std::move(work)));
    }

    asio::awaitable<void> connect(std::uint16_t port) {
        wire.emplace(co_await platform::connectTcp("127.0.0.1", port, Seconds(5)));
    }

    asio::awaitable<void> drop() {
        wire.reset();
        co_return;
    }

    // The second close finds the connection already closed; if it threw, run would rethrow it and
    // fail the test.
    asio::awaitable<void> closeTwice() {
        wire->close();
        wire->close();
        co_return;
    }

    asio::awaitable<void> send(Bytes body) { co_await wire->sendLengthPrefixed(body); }

    asio::awaitable<Bytes> receive() { co_return co_await wire->receiveLengthPrefixed(); }

    // Receives into a buffer the caller keeps and returns a copy of the body it holds.
    asio::awaitable<Bytes> receiveInto(Bytes& buffer) {
        const auto body = co_await wire->receiveLengthPrefixed(buffer);
        co_return Bytes(body.begin(), body.end());
    }

    // Sends `body` again and again until a write fails, which ends the coroutine with that failure.
    asio::awaitable<void> sendUntilItFails(Bytes body) {
        for (;;) co_await wire->sendLengthPrefixed(body);
    }

    // Receives frames until a read fails, which ends the coroutine with that failure.
    asio::awaitable<void> receiveUntilItFails() {
        for (;;) co_await wire->receiveLengthPrefixed();
    }

    platform::CoreRuntime runtime{2};
    platform::CoreRuntime::Strand strand = runtime.makeStrand();
    ScriptedPeer peer;
    std::optional<WireConnection> wire;
};

// Deterministic bytes that change from one position to the next, so a lost, repeated or reordered
// piece changes the comparison. Byte 1 is 7 and byte 37 is 259 mod 256 = 3.
Bytes patterned(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

Bytes concat(std::initializer_list<ByteView> parts) {
    Bytes all;
    for (const auto part : parts) {
        append(all, part);
    }
    return all;
}

// A frame is a four-byte big-endian length and then the body: the empty body gives four zero
// bytes, and 258 gives 00000102.
TEST_F(WireConnectionTest, SentFramesAreTheBigEndianLengthThenTheBody) {
    const auto body = patterned(258);
    run(send({}));
    run(send(body));
    EXPECT_EQ(peer.receive(4 + 4 + 258), concat({fromHex("00000000"), fromHex("00000102"), body}));
}

// The header is split after its first byte, then the rest of it comes with the first 10 body
// bytes, then the remaining 248 with a whole empty frame. The sleeps let each piece arrive on its
// own.
TEST_F(WireConnectionTest, FramesArriveWholeWhateverPiecesThePeerWritesThemIn) {
    const auto body = patterned(258);
    auto frame = start(receive());
    peer.send(fromHex("00"));
    std::this_thread::sleep_for(20ms);
    peer.send(concat({fromHex("000102"), ByteView(body).first(10)}));
    std::this_thread::sleep_for(20ms);
    peer.send(concat({ByteView(body).subspan(10), fromHex("00000000")}));
    EXPECT_EQ(getWithin(std::move(frame)), body);
    // The empty frame that shared a write with the previous body must still come out as a frame of
    // its own.
    EXPECT_EQ(run(receive()), Bytes{});
}

TEST_F(WireConnectionTest, LargestFrameTravelsBothWays) {
    // The header 01000040 read big-endian equals maxFrameBytes, 16,777,280, so the largest allowed
    // frame must go through intact.
    const auto body = patterned(WireConnection::maxFrameBytes);
    const auto frame = concat({fromHex("01000040"), body});

    // Started rather than run, because the peer drains the frame on this thread while the send is
    // still under way.
    auto sent = start(send(body));
    EXPECT_EQ(peer.receive(frame.size()), frame);
    getWithin(std::move(sent));

    auto received = start(receive());
    peer.send(frame);
    EXPECT_EQ(getWithin(std::move(received)), body);
}

TEST_F(WireConnectionTest, OversizeBodyFailsBeforeAnyByteIsWritten) {
    // 16,777,281 is maxFrameBytes + 1. The six bytes the peer then reads, length 2 and the two
    // bytes of "ok", show that nothing of the rejected frame reached the wire and that the
    // connection is still usable.
    expectFailure<WireConnection::Error>(start(send(Bytes(WireConnection::maxFrameBytes + 1))),
                                         WireConnectionErrorCase::oversize, "wire frame size 16777281 exceeds cap");
    run(send(toBytes("ok")));
    EXPECT_EQ(peer.receive(6), fromHex("000000026f6b"));
}

TEST_F(WireConnectionTest, OversizeAnnouncementFailsWithoutReadingTheBody) {
    // Two oversize headers with no bodies, then a valid two-byte frame. Each failing receive
    // consumes only its header, so the next one starts at the following header.
    peer.send(
        fromHex("01000041"
                "ffffffff"
                "00000002"
                "6869"));
    expectFailure<WireConnection::Error>(start(receive()), WireConnectionErrorCase::oversize,
                                         "wire frame size 16777281 exceeds cap");
    expectFailure<WireConnection::Error>(start(receive()), WireConnectionErrorCase::oversize,
                                         "wire frame size 4294967295 exceeds cap");
    EXPECT_EQ(run(receive()), toBytes("hi"));
}

struct EndOfStreamScript {
    const char* name;
    const char* sentHex;  // what the peer writes before it closes
};

const EndOfStreamScript endOfStreamScripts[] = {
    {"BetweenFrames", ""}, {"InTheHeader", "000001"}, {"InTheBody", "0000000a01020304"},  // four of ten announced bytes
};

class WireEndOfStreamTest : public WireConnectionTest, public ::testing::WithParamInterface<EndOfStreamScript> {};

TEST_P(WireEndOfStreamTest, StreamEndingBeforeTheFrameIsWholeIsEof) {
    peer.send(fromHex(GetParam().sentHex));
    peer.close();
    expectFailure<WireConnection::Error>(start(receive()), WireConnectionErrorCase::eof, eofText);
}

// Each script's name becomes the suffix of its test's name.
INSTANTIATE_TEST_SUITE_P(Scripts, WireEndOfStreamTest, ::testing::ValuesIn(endOfStreamScripts),
                         [](const ::testing::TestParamInfo<EndOfStreamScript>& script) {
                             return std::string(script.param.name);
                         });

TEST_F(WireConnectionTest, ResetConnectionIsAnUnderlyingError) {
    peer.reset();
    // The message carries the system's text for the reset after the fixed prefix.
    expectFailure<WireConnection::Error>(start(receive()), WireConnectionErrorCase::underlying,
                                         "wire I/O error: Connection reset by peer");
}

TEST_F(WireConnectionTest, IdleLimitClosesTheConnectionUnderASilentPeer) {
    wire->idleTimeout = Seconds(0.2);
    const auto started = std::chrono::steady_clock::now();
    // Nothing is ever sent, so only the idle limit ends the read; it may not fire before 200 ms,
    // and it must also close the socket.
    expectFailure<WireConnection::Error>(start(receive()), WireConnectionErrorCase::idle,
                                         "wire connection idle for too long");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_TRUE(peer.seesEndOfStream());
}

TEST_F(WireConnectionTest, DeadlineBoundsEveryReadHoweverTheFramesTrickleIn) {
    // Each frame comes well within the idle limit of its reads; only the deadline can end this.
    wire->idleTimeout = Seconds(0.3);
    wire->deadline = std::chrono::steady_clock::now() + 500ms;
    auto frames = start(receiveUntilItFails());
    // The peer sends one one-byte frame about every 100 ms until the read loop fails, for at most
    // 20 rounds. Each read waits well under the 0.3 s idle limit, so the 500 ms deadline is what
    // ends it.
    for (int i = 0; i < 20 && frames.wait_for(100ms) != std::future_status::ready; ++i) {
        try {
            peer.send(fromHex("0000000178"));
        } catch (const std::exception&) {
            break;  // the connection is gone
        }
    }
    expectFailure<WireConnection::Error>(std::move(frames), WireConnectionErrorCase::deadline,
                                         "wire connection took too long");
}

// A peer that reads nothing stops the writes once both sides' buffers are full; the write that then moves
// no byte for the stall limit closes the connection. Writes before it, which moved, were not stalled, however
// long the frames took all together.
TEST_F(WireConnectionTest, StallLimitEndsAWriteThePeerDoesNotRead) {
    // Each frame holds 1 MiB of the byte 7; the peer reads nothing until the send loop has failed.
    wire->stallTimeout = Seconds(0.2);
    expectFailure<WireConnection::Error>(start(sendUntilItFails(Bytes(1 << 20, 7))), WireConnectionErrorCase::stalled,
                                         "wire connection stopped taking bytes");
    // Reading at least one whole frame's worth afterwards shows that writes before the stalled one
    // went out.
    EXPECT_GE(peer.receive(1 << 20).size(), 1u << 20) << "the frames before it went";
}

TEST_F(WireConnectionTest, ClosingWhileAReadWaitsEndsItAsClosedHere) {
    auto frame = start(receive());
    // Gives the read time to be waiting on the socket before the close arrives.
    std::this_thread::sleep_for(50ms);
    run(closeTwice());
    expectFailure<WireConnection::Error>(std::move(frame), WireConnectionErrorCase::closed,
                                         "wire connection closed on this side");
    expectFailure<WireConnection::Error>(start(send(toBytes("late"))), WireConnectionErrorCase::closed,
                                         "wire connection closed on this side");
}

TEST_F(WireConnectionTest, BodiesOfEverySizeAroundTheReadStepsArriveWhole) {
    // Sizes on both sides of 64 KiB and 128 KiB, and just past 1 MiB and 2 MiB, so bodies end
    // exactly at, one byte before and one byte after the points where a read could split.
    for (std::size_t size : {1u, 65'535u, 65'536u, 65'537u, 131'072u, 131'073u, 1'048'593u, 2'097'153u}) {
        SCOPED_TRACE(size);
        const auto body = patterned(size);
        auto received = start(receive());
        peer.send(concat({bigEndian32(static_cast<std::uint32_t>(size)), body}));
        EXPECT_EQ(getWithin(std::move(received)), body);
    }
}

TEST_F(WireConnectionTest, AKeptBufferTakesFramesOfEverySizeAndOnlyGrows) {
    Bytes buffer;
    std::size_t largest = 0;
    // The order mixes small and large sizes, including an empty frame, to check that the buffer
    // grows only to the largest body so far. After 131,073 and then 1 it stays at 131,073; after
    // 2,097,153 it stays there through 0 and 1,048,593.
    for (std::size_t size : {131'073u, 1u, 2'097'153u, 65'536u, 0u, 1'048'593u}) {
        SCOPED_TRACE(size);
        const auto body = patterned(size);
        auto received = start(receiveInto(buffer));
        peer.send(concat({bigEndian32(static_cast<std::uint32_t>(size)), body}));
        EXPECT_EQ(getWithin(std::move(received)), body);
        largest = std::max(largest, size);
        EXPECT_EQ(buffer.size(), largest);
    }
}

TEST_F(WireConnectionTest, IdleLimitAppliesToTheHeaderAndTheBodySeparately) {
    // The header comes 250 ms into the read and the body 250 ms after it, 500 ms in total. That is
    // past the 0.4 s limit overall but within it for each part, so the limit must start over for
    // the body.
    wire->idleTimeout = Seconds(0.4);
    auto frame = start(receive());
    std::this_thread::sleep_for(250ms);
    peer.send(fromHex("00000002"));
    std::this_thread::sleep_for(250ms);
    peer.send(toBytes("hi"));
    EXPECT_EQ(getWithin(std::move(frame)), toBytes("hi"));
}

TEST_F(WireConnectionTest, EmptyFrameArmsNoTimerForItsBody) {
    // Long enough for the header, already sent, to be read on a loaded machine.
    wire->idleTimeout = Seconds(0.25);
    peer.send(fromHex("00000000"));
    EXPECT_EQ(run(receive()), Bytes{});

    // A timer armed for the empty body would have closed the connection by now.
    std::this_thread::sleep_for(1s);
    // Cleared only after the sleep, so that a timer still armed from the empty body would have had
    // a full second to close the connection.
    wire->idleTimeout.reset();
    peer.send(fromHex("0000000178"));
    EXPECT_EQ(run(receive()), toBytes("x"));
}

TEST_F(WireConnectionTest, ClearedLimitLetsALateFrameArrive) {
    wire->idleTimeout = Seconds(0.1);
    peer.send(fromHex("0000000161"));
    EXPECT_EQ(run(receive()), toBytes("a"));

    // Once the limit is cleared, a read may wait far longer than the earlier 0.1 s without
    // failing.
    wire->idleTimeout.reset();
    auto frame = start(receive());
    std::this_thread::sleep_for(400ms);
    peer.send(fromHex("0000000162"));
    EXPECT_EQ(getWithin(std::move(frame)), toBytes("b"));
}

TEST_F(WireConnectionTest, CloseEndsThePeersStream) {
    // Closing twice must still leave the peer seeing an orderly end of stream.
    run(closeTwice());
    EXPECT_TRUE(peer.seesEndOfStream());
}

TEST_F(WireConnectionTest, DestroyingTheConnectionClosesItsSocket) {
    run(drop());
    EXPECT_TRUE(peer.seesEndOfStream());
}

}  // namespace
}  // namespace fernlatch
