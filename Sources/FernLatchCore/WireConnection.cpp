#include "FernLatchCore/WireConnection.h"

#include "Platform/Coroutines.h"
#include "Platform/Net/ReadExact.h"
#include "Platform/Net/TimerDuration.h"

#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <array>
#include <string>

namespace fernlatch {

using asio::ip::tcp;

WireConnectionError WireConnectionError::underlying(std::string_view text) {
    return {Case::underlying, "wire I/O error: " + std::string(text)};
}

WireConnectionError WireConnectionError::oversize(std::int64_t size) {
    return {Case::oversize, "wire frame size " + std::to_string(size) + " exceeds cap"};
}

WireConnectionError WireConnectionError::eof() {
    return {Case::eof, "wire EOF before expected bytes"};
}

struct WireConnection::State {
    explicit State(tcp::socket connected) : socket(std::move(connected)), idleTimer(socket.get_executor()) {}

    tcp::socket socket;
    asio::steady_timer idleTimer;
    // Bumped when a read starts and again when it ends. An idle timer remembers the value of the read it
    // was armed for and acts only if it is unchanged, so a timer whose expiry was already queued when its
    // read completed cannot close the connection under a later read.
    std::uint64_t readGeneration = 0;
};

WireConnection::WireConnection(tcp::socket socket) : state_(std::make_shared<State>(std::move(socket))) {}

asio::awaitable<void> WireConnection::sendLengthPrefixed(ByteView body) {
    if (body.size() > maxFrameBytes) {
        throw Error::oversize(static_cast<std::int64_t>(body.size()));
    }
    const auto length = static_cast<std::uint32_t>(body.size());
    const auto header = bigEndian32(length);
    const std::array<asio::const_buffer, 2> frame{asio::buffer(header), asio::buffer(body.data(), body.size())};
    auto [error, written] = co_await asio::async_write(state_->socket, frame, platform::reportingAwaitable);
    if (error) {
        throw Error::underlying(error.message());
    }
}

asio::awaitable<Bytes> WireConnection::receiveLengthPrefixed(std::size_t cap) {
    std::array<std::uint8_t, lengthPrefixBytes> header{};
    co_await receiveExact(header);
    const std::uint32_t length = readBigEndian32(header);
    if (length > std::min(cap, maxFrameBytes)) {
        throw Error::oversize(length);
    }
    Bytes body(length);
    co_await receiveExact(body);
    co_return body;
}

asio::awaitable<void> WireConnection::receiveExact(std::span<std::uint8_t> into) {
    if (into.empty()) {
        co_return;
    }
    State& state = *state_;
    const auto generation = ++state.readGeneration;
    if (idleTimeout) {
        state.idleTimer.expires_after(platform::timerDuration(*idleTimeout));
        state.idleTimer.async_wait([weakState = std::weak_ptr<State>(state_), generation](std::error_code error) {
            const auto current = weakState.lock();
            if (!error && current && current->readGeneration == generation) {
                std::error_code ignored;
                current->socket.close(ignored);
            }
        });
    }
    const auto outcome = co_await platform::readExact(state.socket, into);
    ++state.readGeneration;
    state.idleTimer.cancel();

    switch (outcome.status) {
    case platform::ReadOutcome::Status::complete:
        co_return;
    case platform::ReadOutcome::Status::endOfStream:
        throw Error::eof();
    case platform::ReadOutcome::Status::failed:
        throw Error::underlying(outcome.error.message());
    }
}

void WireConnection::close() noexcept {
    std::error_code ignored;
    state_->socket.close(ignored);
}

tcp::socket& WireConnection::socket() noexcept {
    return state_->socket;
}

}  // namespace fernlatch
