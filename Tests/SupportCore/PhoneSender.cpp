/*
 * Runs the simulated phone's side of a connection to the desktop's receive service, one blocking
 * step at a time. Each public method wraps one coroutine and runs it through runStep on the
 * State's strand of the shared CoreRuntime, then waits for it with getWithin. State holds the
 * socket, the secure channel once the handshake is done, and the reset flag set by readFrame. The
 * coroutines share State through a shared_ptr, so it outlives the call that started them. Sealed
 * sends and receives need a finished handshake and raw ones need a connection; connected() and
 * secured() throw logic_error when that order is broken.
 */
#include "SupportCore/PhoneSender.h"

#include <asio/ip/address.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <stdexcept>

#include "FernLatchCore/NoiseXX.h"
#include "FernLatchCore/SendTransfer.h"
#include "FernLatchCore/WireConnection.h"
#include "Platform/CoreRuntime.h"
#include "Support/ScriptedPeer.h"
#include "Support/Waiting.h"

namespace fernlatch::testing {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct PhoneSender::State {
    State(platform::X25519PrivateKey phoneKey, Bytes desktop, std::uint16_t toPort, std::string toHost,
          std::string fromAddress)
        : strand(platform::CoreRuntime::shared().makeStrand()), key(std::move(phoneKey)),
          desktopKey(std::move(desktop)), port(toPort), host(std::move(toHost)), source(std::move(fromAddress)) {}

    platform::CoreRuntime::Strand strand;
    platform::X25519PrivateKey key;
    Bytes desktopKey;
    std::uint16_t port;
    std::string host;
    std::string source;
    bool noDelay = true;
    // Empty until connectFrom has connected; channel stays empty until runHandshake completes.
    std::optional<WireConnection> wire;
    std::optional<SecureChannel> channel;
    bool reset = false;  // the desktop's end was a reset

    WireConnection& connected() {
        if (!wire) throw std::logic_error("the phone is not connected");
        return *wire;
    }
    TransportFramer& secured() {
        if (!channel) throw std::logic_error("the phone has not finished its handshake");
        return channel->framer();
    }
};

namespace {

using State = PhoneSender::State;

asio::awaitable<void> connectFrom(std::shared_ptr<State> state) {
    tcp::socket socket(co_await asio::this_coro::executor);
    socket.open(tcp::v4());
    // Binding to the source address with port 0 lets the system pick the local port, so a test can
    // connect from another loopback address such as 127.0.0.2.
    socket.bind(tcp::endpoint(asio::ip::make_address(state->source), 0));
    co_await socket.async_connect(tcp::endpoint(asio::ip::make_address(state->host), state->port), asio::use_awaitable);
    // noDelay is read only here, so leaveNagleOn has no effect on a connection that is already
    // open.
    socket.set_option(tcp::no_delay(state->noDelay));
    state->wire.emplace(std::move(socket));
    state->wire->idleTimeout = waitLimit;
}

// A frame body, or nothing when the desktop ended the stream. Silence for the tests' wait limit is a
// failure of the test, not an ending.
asio::awaitable<std::optional<Bytes>> readFrame(std::shared_ptr<State> state) {
    const auto started = Clock::now();
    try {
        co_return co_await state->connected().receiveLengthPrefixed();
    } catch (const WireConnectionError& error) {
        // Telling the two failures apart by elapsed time: a failure after the full wait limit
        // counts as silence and fails the test, while an earlier one is the desktop ending the
        // stream.
        if (Clock::now() - started >= waitLimit) {
            throw std::runtime_error("the desktop stayed silent");
        }
        // An underlying socket error counts as a reset; any other ending is taken as orderly.
        state->reset = error.errorCase() == WireConnectionErrorCase::underlying;
    }
    co_return std::nullopt;
}

asio::awaitable<std::optional<DecodedFrame>> readSealed(std::shared_ptr<State> state) {
    auto body = co_await readFrame(state);
    if (!body) co_return std::nullopt;
    co_return state->secured().decode(std::move(*body));
}

asio::awaitable<void> runHandshake(std::shared_ptr<State> state) {
    // Once the channel exists, repeated calls do nothing, so sendFile and sendMessage can follow
    // handshake().
    if (state->channel) co_return;
    if (!state->wire) co_await connectFrom(state);
    // The prologue is mixed into the handshake and has to match the one the desktop's settings
    // carry, or the handshake fails.
    Bytes prologue(kFernLatchPrologue.begin(), kFernLatchPrologue.end());
    state->channel.emplace(
        co_await initiateSecureChannel(*state->wire, state->key, std::move(prologue), state->desktopKey));
}

asio::awaitable<void> sendBody(std::shared_ptr<State> state, Bytes body) {
    co_await state->connected().sendLengthPrefixed(body);
}

asio::awaitable<void> sendMessageFrame(std::shared_ptr<State> state, TransportMessage message) {
    Bytes sealed = state->secured().encodeJSON(message);
    co_await sendBody(state, std::move(sealed));
}

// Writes straight to the socket with no length prefix, so a test can send a partial or oversized
// header.
asio::awaitable<void> sendRaw(std::shared_ptr<State> state, Bytes bytes) {
    co_await asio::async_write(state->connected().socket(), asio::buffer(bytes), asio::use_awaitable);
}

asio::awaitable<PhoneSender::FileExchange> exchangeFile(std::shared_ptr<State> state, PhoneSender::FileToSend file) {
    PhoneSender::FileExchange result;
    co_await runHandshake(state);
    // An advertisedSize lets the offer announce a length other than the content's real one.
    const auto size = file.advertisedSize.value_or(static_cast<std::int64_t>(file.content.size()));
    const TransportMessage offer = transport::FileOffer{file.name, size, file.mime, file.transferId};
    co_await sendMessageFrame(state, offer);

    auto answer = co_await readSealed(state);
    const auto* message = answer ? std::get_if<TransportMessage>(&*answer) : nullptr;
    if (message && std::holds_alternative<transport::Decline>(*message)) result.declined = true;
    if (message && std::holds_alternative<transport::Unpair>(*message)) result.unpaired = true;
    if (message && std::holds_alternative<transport::Resume>(*message))
        result.resume = std::get<transport::Resume>(*message);
    if (!result.resume) {
        // Without a Resume the desktop counts as ending the connection if it sent nothing, or if
        // nothing follows its one answer.
        result.endedByDesktop = !answer || !(co_await readSealed(state));
        co_return result;
    }

    // The smallest of the three thresholds and the content left after the accepted offset. For
    // example, 100000 bytes resumed at 30000 with no thresholds gives 70000, sent as 65536 and
    // then 4464 with the default chunk size. The inner min turns an offset past the end into 0
    // rather than a wrapped size.
    const auto limit =
        std::min({file.dropAfterBytes.value_or(SIZE_MAX), file.doneAfterBytes.value_or(SIZE_MAX),
                  file.stallAfterBytes.value_or(SIZE_MAX),
                  file.content.size() - std::min<std::size_t>(file.content.size(), result.resume->accepted_offset)});
    // A negative offset starts the content at 0.
    auto position = static_cast<std::size_t>(std::max<std::int64_t>(0, result.resume->accepted_offset));
    while (result.bytesSent < limit) {
        const auto count = std::min(file.chunkBytes, limit - result.bytesSent);
        const ByteView chunk(file.content.data() + position, count);
        Bytes sealed = state->secured().encodeBinary(chunk);
        co_await sendBody(state, std::move(sealed));
        position += count;
        result.bytesSent += count;
    }
    // A drop closes the socket without Done and returns before any reading, leaving endedByDesktop
    // false.
    if (file.dropAfterBytes && result.bytesSent >= *file.dropAfterBytes) {
        state->wire->close();
        co_return result;
    }
    // A stall sends no Done and only waits. A doneAfterBytes limit has already cut the loop short,
    // so the Done sent here is a short one.
    if (!file.stallAfterBytes || result.bytesSent < *file.stallAfterBytes) {
        const TransportMessage done = transport::Done{};
        co_await sendMessageFrame(state, done);
    }
    // Waits for the desktop's end; a frame arriving instead leaves endedByDesktop false.
    result.endedByDesktop = !(co_await readSealed(state));
    result.resetByDesktop = state->reset;
    co_return result;
}

asio::awaitable<std::optional<DecodedFrame>> exchangeMessage(std::shared_ptr<State> state, TransportMessage message) {
    co_await runHandshake(state);
    co_await sendMessageFrame(state, std::move(message));
    co_return co_await readSealed(state);
}

asio::awaitable<void> closeWire(std::shared_ptr<State> state) {
    // Closing a phone that never connected does nothing.
    if (state->wire) state->wire->close();
    co_return;
}

}  // namespace

PhoneSender::PhoneSender(platform::X25519PrivateKey phoneKey, const platform::X25519PublicKey& desktopKey,
                         std::uint16_t port, std::string host, std::string sourceAddress)
    : state_(std::make_shared<State>(std::move(phoneKey), Bytes(desktopKey.raw().begin(), desktopKey.raw().end()), port,
                                     std::move(host), std::move(sourceAddress))) {}

PhoneSender::~PhoneSender() {
    // close() runs a step on the shared runtime, which may already be gone when the process ends.
    try {
        close();
    } catch (...) {
        // The runtime is going away with the process; nothing left to close.
    }
}

// Every public call goes through here: the step runs on the strand, and getWithin blocks the
// calling thread until it finishes or the wait limit passes.
template <class T>
static T runStep(const std::shared_ptr<PhoneSender::State>& state, asio::awaitable<T> step) {
    return getWithin(platform::CoreRuntime::shared().spawn(state->strand, std::move(step)));
}

void PhoneSender::leaveNagleOn() {
    state_->noDelay = false;
}

void PhoneSender::connect() {
    runStep(state_, connectFrom(state_));
}

void PhoneSender::handshake() {
    runStep(state_, runHandshake(state_));
}

void PhoneSender::send(const TransportMessage& message) {
    runStep(state_, sendMessageFrame(state_, message));
}

void PhoneSender::sendChunk(ByteView bytes) {
    // The chunk is sealed on the calling thread before the step is spawned, so the send only
    // writes bytes that are already encrypted.
    runStep(state_, sendBody(state_, state_->secured().encodeBinary(bytes)));
}

void PhoneSender::sendForgedChunk(ByteView bytes, Forged where) {
    Bytes sealed = state_->secured().encodeBinary(bytes);
    if (where == Forged::tag) {
        // Flipping a bit in the last byte corrupts the authentication tag, so the frame fails to
        // open.
        sealed.back() ^= 0x01;
    } else {
        // XOR with both type bytes turns a binary type byte into the JSON one, so the frame claims
        // to hold a message while its payload is file bytes.
        sealed.front() ^= TransportFramer::typeByteBinary ^ TransportFramer::typeByteJSON;
    }
    runStep(state_, sendBody(state_, std::move(sealed)));
}

void PhoneSender::sendRawFrame(ByteView body) {
    runStep(state_, sendBody(state_, Bytes(body.begin(), body.end())));
}

void PhoneSender::sendRawBytes(ByteView bytes) {
    runStep(state_, sendRaw(state_, Bytes(bytes.begin(), bytes.end())));
}

std::optional<DecodedFrame> PhoneSender::receive() {
    return runStep(state_, readSealed(state_));
}

std::optional<Bytes> PhoneSender::receiveRawFrame() {
    return runStep(state_, readFrame(state_));
}

void PhoneSender::close() {
    runStep(state_, closeWire(state_));
}

PhoneSender::FileExchange PhoneSender::sendFile(const FileToSend& file) {
    return runStep(state_, exchangeFile(state_, file));
}

std::optional<DecodedFrame> PhoneSender::sendMessage(const TransportMessage& message) {
    return runStep(state_, exchangeMessage(state_, message));
}

// Copies the 32 raw bytes of the public half, the form Receiver's expectedPeerPubkeys takes in
// ReceiverTest.
Bytes rawPublicKey(const platform::X25519PrivateKey& key) {
    return {key.publicKey().raw().begin(), key.publicKey().raw().end()};
}

}  // namespace fernlatch::testing
