/*
 * Integration tests that run a real PairListener on the shared core runtime against phone
 * connections made over loopback TCP. Each phone connection runs on its own thread through
 * PhonePairing::exchange and returns whatever bytes it read back. The listener's wait runs as a
 * coroutine spawned on the runtime, often on a strand so that several waits arrive in a set order.
 * The cases cover a successful introduction, a range of bad or silent connections that must be
 * closed while the wait goes on, a crowd of silent connections, timeout, cancel, repeat waits, a
 * busy port with bind retries, port zero, and destroying the listener. After each case the port
 * must be free to listen on again.
 */
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FernLatchCore/PairCrypto.h"
#include "FernLatchCore/PairListener.h"
#include "FernLatchCore/PairWire.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Net/Tcp.h"
#include "Support/Ports.h"
#include "Support/ScriptedPeer.h"
#include "Support/Waiting.h"
#include "SupportCore/PhonePairing.h"

namespace fernlatch {
namespace {

using fernlatch::testing::canListenOn;
using fernlatch::testing::freePort;
using namespace std::chrono_literals;
using testing::expectFailure;
using testing::getWithin;
using testing::PhonePairing;
using Seconds = std::chrono::duration<double>;

const std::string authenticationFailure =
    "decrypt failed: ChaChaPoly.open failed: ChaCha20-Poly1305 authentication failed";

// Where the listeners of these tests keep their state.
asio::any_io_executor core() {
    // Listeners in these tests run on the executor of the shared runtime's context.
    return platform::CoreRuntime::shared().context().get_executor();
}

// Wraps the listener's wait in a coroutine that the runtime's spawn can run and turn into a
// future.
asio::awaitable<PairListener::Result> awaitOn(PairListener* listener) {
    co_return co_await listener->awaitIntroduction();
}

// Builds exactly what a phone sends: derive the key from the secret, seal the plaintext, then add
// the length prefix.
Bytes sealedFrame(ByteView plaintext, ByteView secret) {
    return PairWire::encodeFrame(PairCrypto::sealIntroduction(plaintext, PairCrypto::deriveAEADKey(secret)));
}

// The phone's side of one connection, run on a thread of its own: what it sent, and what it read back.
std::future<Bytes> phoneSends(std::uint16_t port, Bytes bytes, bool endStream) {
    // std::launch::async puts the blocking exchange on its own thread, so the test thread stays
    // free to wait on the listener. The bytes are moved into the task so they outlive the caller's
    // copy.
    return std::async(std::launch::async, [port, bytes = std::move(bytes), endStream] {
        return PhonePairing::exchange("127.0.0.1", port, bytes, endStream);
    });
}

class PairListenerTest : public ::testing::Test {
protected:
    // Waits started here reach the listener in the order they were started.
    std::future<PairListener::Result> startWait() {
        // Spawning on the `callers` strand keeps waits in the order they were started, which the
        // second-wait test relies on.
        return platform::CoreRuntime::shared().spawn(callers, awaitOn(&listener));
    }

    const Bytes secret = Bytes(32, 0x5a);
    const Bytes plaintext = toBytes(R"({"peer_hostname":"Pixel"})");
    // Each fixture picks a port that is free at setup.
    const std::uint16_t port = freePort();
    PairListener listener{core(), secret, port, Seconds(testing::waitLimit)};
    platform::CoreRuntime::Strand callers = platform::CoreRuntime::shared().makeStrand();
};

TEST_F(PairListenerTest, ValidFrameReturnsTheIntroductionAndThePhoneReadsOnlyTheEnd) {
    auto wait = startWait();
    auto phone = phoneSends(port, sealedFrame(plaintext, secret), false);

    // The remote endpoint is the phone's own address and ephemeral port, so it must differ from
    // the listening port.
    const auto result = getWithin(std::move(wait));
    EXPECT_EQ(result.phoneIntroductionPlaintext, plaintext);
    EXPECT_TRUE(result.remoteEndpoint.starts_with("127.0.0.1:")) << result.remoteEndpoint;
    EXPECT_NE(result.remoteEndpoint, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(getWithin(std::move(phone)), Bytes{}) << "the listener never writes";
    // After a successful pairing the listener has released the port.
    EXPECT_TRUE(canListenOn(port));
}

struct RefusedFrame {
    const char* name;
    // Called with the fixture's secret, so cases such as FlippedBit can seal a real frame.
    std::function<Bytes(const Bytes& secret)> bytes;  // what the connection sends
    bool endStream;                                   // then ends its side of the stream
};

Bytes flippedBit(const Bytes& secret) {
    Bytes frame = sealedFrame(toBytes("{}"), secret);
    // Byte 10 lies in the nonce: bytes 0..3 are the prefix and bytes 4..15 are the 12-byte nonce.
    // Flipping a bit there must fail authentication.
    frame[10] ^= 0x04;
    return frame;
}

// The cases are: nothing sent, a connection left open and silent, a cut-off prefix, a length one
// over the cap, a body cut short of its declared 64 bytes, a zero-length body, tampering, a frame
// sealed under another secret, and a 32-byte body of other traffic.
const RefusedFrame refusedFrames[] = {
    {"ClosedWithoutSending", [](const Bytes&) { return Bytes{}; }, true},
    {"Silent", [](const Bytes&) { return Bytes{}; }, false},
    {"ClosedInThePrefix", [](const Bytes&) { return fromHex("0000"); }, true},
    {"OversizePrefix", [](const Bytes&) { return fromHex("00010001"); }, false},
    {"ShortBody",
     [](const Bytes&) {
         return fromHex(
             "00000040"
             "0102030405060708");
     },
     true},
    {"EmptyBody", [](const Bytes&) { return fromHex("00000000"); }, false},
    {"FlippedBit", flippedBit, false},
    {"WrongSecret", [](const Bytes&) { return sealedFrame(toBytes("{}"), Bytes(32, 0x5b)); }, false},
    // What a paired phone sends to the same port when it starts a transfer.
    {"TransferHandshake", [](const Bytes&) { return fromHex("00000020" + std::string(64, 'e')); }, false},
};

class PairListenerRefusalTest : public PairListenerTest, public ::testing::WithParamInterface<RefusedFrame> {};

// A connection that brings no introduction is closed unanswered, and the phone that comes after it pairs.
TEST_P(PairListenerRefusalTest, ClosesTheConnectionAndWaitsOnForTheIntroduction) {
    const auto& row = GetParam();
    auto wait = startWait();
    auto other = phoneSends(port, row.bytes(secret), row.endStream);
    // The refused connection can be awaited here only if it ended its side or sent something. A
    // connection left open and silent is closed only when the wait ends, and is checked further
    // down.
    if (row.endStream || !row.bytes(secret).empty()) {
        EXPECT_EQ(getWithin(std::move(other)), Bytes{});
    }
    constexpr auto afterTheRefusal = 50ms;
    // 50 ms after the refusal the wait must still be pending, which shows the bad connection did
    // not end it.
    EXPECT_EQ(wait.wait_for(afterTheRefusal), std::future_status::timeout);

    auto phone = phoneSends(port, sealedFrame(plaintext, secret), false);
    EXPECT_EQ(getWithin(std::move(wait)).phoneIntroductionPlaintext, plaintext);
    EXPECT_EQ(getWithin(std::move(phone)), Bytes{});
    // valid() is false when the future was already consumed above, so this picks up only the
    // silent, still-open case.
    if (other.valid()) {
        EXPECT_EQ(getWithin(std::move(other)), Bytes{}) << "closed when the wait ended";
    }
    EXPECT_TRUE(canListenOn(port));
}

INSTANTIATE_TEST_SUITE_P(Frames, PairListenerRefusalTest, ::testing::ValuesIn(refusedFrames),
                         [](const auto& test) { return std::string(test.param.name); });

// More silent connections than the listener reads at once give way to the phone.
TEST_F(PairListenerTest, ACrowdOfSilentConnectionsDoesNotKeepThePhoneOut) {
    auto wait = startWait();
    std::vector<std::future<Bytes>> crowd;
    // Opens twice as many silent connections as the listener reads at once, so some must be turned
    // away.
    for (std::size_t i = 0; i < 2 * PairListener::maxConnectionsAtOnce; ++i) {
        crowd.push_back(phoneSends(port, {}, false));
    }
    // Once the listener reads as many as it may, the others of the crowd have been closed.
    const auto closed = [&] {
        // Counts the crowd connections whose exchange has already finished, which means the
        // listener closed them.
        return std::count_if(crowd.begin(), crowd.end(),
                             [](auto& silent) { return silent.wait_for(0s) == std::future_status::ready; });
    };
    // pollUntil retries until at least maxConnectionsAtOnce are closed. Only then does the real
    // phone connect.
    ASSERT_TRUE(testing::pollUntil([&] { return closed() >= static_cast<long>(PairListener::maxConnectionsAtOnce); }));
    auto phone = phoneSends(port, sealedFrame(plaintext, secret), false);
    EXPECT_EQ(getWithin(std::move(wait)).phoneIntroductionPlaintext, plaintext);
    for (auto& silent : crowd) EXPECT_EQ(getWithin(std::move(silent)), Bytes{});
    EXPECT_EQ(getWithin(std::move(phone)), Bytes{});
}

TEST(PairListenerTimeoutTest, SilentPhoneOrNoPhoneEndsAtTheTimeoutAndReleasesThePort) {
    for (const bool phoneConnects : {false, true}) {
        const std::uint16_t port = freePort();
        // A one-second timeout keeps the test short. Each round binds a fresh port.
        PairListener listener(core(), Bytes(32, 1), port, Seconds(1));
        // Spawned without a strand because only one wait is made.
        auto wait = platform::CoreRuntime::shared().spawn(awaitOn(&listener));
        std::optional<std::future<Bytes>> phone;
        if (phoneConnects) phone = phoneSends(port, {}, false);

        // The timeout fails the wait both with no connection and with a connection that never sent
        // anything.
        expectFailure<PairListener::Error>(std::move(wait), PairListenerErrorCase::timedOut, "pair-mode timeout");
        if (phone) {
            EXPECT_EQ(getWithin(std::move(*phone)), Bytes{}) << "the silent connection is closed";
        }
        EXPECT_TRUE(canListenOn(port));
    }
}

TEST_F(PairListenerTest, CancelEndsAPendingWaitAndLaterCancelsChangeNothing) {
    auto wait = startWait();
    listener.cancel();
    expectFailure<PairListener::Error>(std::move(wait), PairListenerErrorCase::cancelled, "cancelled");
    // A second cancel must not throw or fail anything; the port check that follows still holds.
    listener.cancel();
    EXPECT_TRUE(canListenOn(port));
}

// The receive service takes the port back as soon as the pairing is cancelled, without waiting for the
// wait to end.
TEST(PairListenerCancelTest, TheListeningSocketIsClosedWhenCancelReturns) {
    // Twenty rounds make a race between cancel and the socket close likely to show up if one
    // exists.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::uint16_t port = freePort();
        std::promise<void> bound;
        // The empty braces are the default bind attempts. The callback fires once the port is
        // bound, with the bound port.
        PairListener listener(core(), Bytes(32, 1), port, Seconds(testing::waitLimit), {},
                              [&bound](std::uint16_t) { bound.set_value(); });
        auto wait = platform::CoreRuntime::shared().spawn(awaitOn(&listener));
        // Waiting for the bind means cancel meets an open listening socket rather than one still
        // being set up.
        ASSERT_EQ(bound.get_future().wait_for(testing::waitLimit), std::future_status::ready);
        listener.cancel();
        // Checked straight after cancel returns and before the wait's failure is collected, so the
        // close cannot be left to the end of the wait.
        EXPECT_TRUE(canListenOn(port));
        expectFailure<PairListener::Error>(std::move(wait), PairListenerErrorCase::cancelled, "cancelled");
    }
}

// Cancelling first makes the next wait fail as cancelled without ever binding the port.
TEST_F(PairListenerTest, CancelBeforeTheWaitFailsItAtOnceWithoutListening) {
    listener.cancel();
    expectFailure<PairListener::Error>(startWait(), PairListenerErrorCase::cancelled, "cancelled");
    EXPECT_TRUE(canListenOn(port));
}

TEST_F(PairListenerTest, SecondWaitFailsAtOnceAndTheFirstKeepsWaiting) {
    auto first = startWait();
    // Started on the same strand after the first wait, so this one reaches the listener second and
    // is refused, while the first goes on.
    expectFailure<PairListener::Error>(startWait(), PairListenerErrorCase::alreadyRunning,
                                       "PairListener already running");
    auto phone = phoneSends(port, sealedFrame(plaintext, secret), false);
    EXPECT_EQ(getWithin(std::move(first)).phoneIntroductionPlaintext, plaintext);
    getWithin(std::move(phone));

    // Even after the first wait has finished, a new wait is still refused as already running.
    expectFailure<PairListener::Error>(startWait(), PairListenerErrorCase::alreadyRunning,
                                       "PairListener already running");
}

TEST_F(PairListenerTest, BusyPortFailsOnceTheBindAttemptsAreSpentAndIsTakenWhenFreedInTime) {
    using std::chrono::milliseconds;
    // A separate io_context owns a socket that holds the port, so the listener's bind fails while
    // it exists.
    asio::io_context context;
    auto held = std::make_optional(platform::listenTcp(context.get_executor(), port));

    // With the default attempts spent, the bind failure is reported as the address being in use.
    expectFailure<PairListener::Error>(startWait(), PairListenerErrorCase::listenerStartFailed,
                                       "NWListener failed to start: Address already in use");

    // Three attempts 10 ms apart also give up while the port is still held.
    PairListener fewTries(core(), secret, port, Seconds(testing::waitLimit), {3, milliseconds(10)});
    expectFailure<PairListener::Error>(platform::CoreRuntime::shared().spawn(awaitOn(&fewTries)),
                                       PairListenerErrorCase::listenerStartFailed,
                                       "NWListener failed to start: Address already in use");

    // Freed while the attempts last, the port is taken, the listener says so, and the pairing goes on.
    std::promise<std::uint16_t> listening;
    // Up to 1000 attempts 5 ms apart give several seconds, well past the 100 ms before the port is
    // freed.
    PairListener patient(core(), secret, port, Seconds(testing::waitLimit), {1000, milliseconds(5)},
                         [&listening](std::uint16_t bound) { listening.set_value(bound); });
    auto wait = platform::CoreRuntime::shared().spawn(awaitOn(&patient));
    std::this_thread::sleep_for(milliseconds(100));
    // Destroying the holding socket frees the port partway through the retries.
    held.reset();
    // The bind callback reports the port it got, which must be the requested one.
    EXPECT_EQ(getWithin(listening.get_future()), port);
    auto phone = phoneSends(port, sealedFrame(plaintext, secret), false);
    EXPECT_EQ(getWithin(std::move(wait)).phoneIntroductionPlaintext, plaintext);
    EXPECT_EQ(getWithin(std::move(phone)), Bytes{});
}

TEST(PairListenerPortTest, PortZeroIsRefused) {
    // Port zero is refused rather than letting the system choose a port.
    PairListener listener(core(), Bytes(32, 1), 0, Seconds(10));
    expectFailure<PairListener::Error>(platform::CoreRuntime::shared().spawn(awaitOn(&listener)),
                                       PairListenerErrorCase::listenerStartFailed,
                                       "NWListener failed to start: invalid port 0");
}

// An empty coroutine. Spawned on a strand, it finishes only after everything queued before it on
// that strand.
asio::awaitable<void> nothing() {
    co_return;
}

TEST(PairListenerLifetimeTest, DestroyingTheListenerEndsItsWait) {
    auto& runtime = platform::CoreRuntime::shared();
    const auto callers = runtime.makeStrand();
    const std::uint16_t port = freePort();
    auto listener = std::make_unique<PairListener>(core(), Bytes(32, 1), port, Seconds(10));
    auto wait = runtime.spawn(callers, awaitOn(listener.get()));
    // Once a later step on the same strand has run, the wait has been handed to the listener.
    getWithin(runtime.spawn(callers, nothing()));
    // Destroying the listener fails its pending wait as cancelled and frees the port.
    listener.reset();
    expectFailure<PairListener::Error>(std::move(wait), PairListenerErrorCase::cancelled, "cancelled");
    EXPECT_TRUE(canListenOn(port));
}

}  // namespace
}  // namespace fernlatch
