#include "FernLatchCore/WireConnection.h"

#include "Platform/Coroutines.h"
#include "Platform/Net/ReadExact.h"
#include "Platform/Net/TimerDuration.h"

#include <asio/post.hpp>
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

WireConnectionError WireConnectionError::idle() {
    return {Case::idle, "wire connection idle for too long"};
}

WireConnectionError WireConnectionError::deadline() {
    return {Case::deadline, "wire connection took too long"};
}

WireConnectionError WireConnectionError::closed() {
    return {Case::closed, "wire connection closed on this side"};
}

namespace {

using Clock = std::chrono::steady_clock;

// The first read of a body; each later read doubles what the buffer holds.
constexpr std::size_t firstBodyRead = 64 * 1024;

// Why this side closed the socket, so that the read or write it cut short reports that, not the
// socket's own "Operation aborted".
enum class ClosedBy { nobody, idleLimit, deadline, owner };

}  // namespace

struct WireConnection::State {
    explicit State(tcp::socket connected) : socket(std::move(connected)), limitTimer(socket.get_executor()) {}

    tcp::socket socket;
    asio::steady_timer limitTimer;
    // Bumped when a read starts and again when it ends. A limit timer remembers the value of the read it
    // was armed for and acts only if it is unchanged, so a timer whose expiry was already queued when its
    // read completed cannot close the connection under a later read.
    std::uint64_t readGeneration = 0;
    ClosedBy closedBy = ClosedBy::nobody;
    std::shared_ptr<WireActivity> activity = std::make_shared<WireActivity>();

    void closeFor(ClosedBy reason) noexcept {
        if (closedBy == ClosedBy::nobody) closedBy = reason;
        std::error_code ignored;
        socket.close(ignored);
    }

    // What a failed read or write reports: why this side closed the socket, if it did.
    WireConnectionError failure(WireConnectionError otherwise) const {
        switch (closedBy) {
        case ClosedBy::idleLimit:
            return WireConnectionError::idle();
        case ClosedBy::deadline:
            return WireConnectionError::deadline();
        case ClosedBy::owner:
            return WireConnectionError::closed();
        case ClosedBy::nobody:
            break;
        }
        return otherwise;
    }
};

// The limits of one read: armed when it starts, disarmed when it ends, whichever way.
class WireConnection::ReadLimits {
public:
    explicit ReadLimits(const WireConnection& wire) : state_(wire.state_), generation_(++state_->readGeneration) {
        std::optional<Clock::time_point> expiry;
        ClosedBy reason = ClosedBy::deadline;
        if (wire.idleTimeout) {
            expiry = Clock::now() + platform::timerDuration(*wire.idleTimeout);
            reason = ClosedBy::idleLimit;
        }
        if (wire.deadline && (!expiry || *wire.deadline <= *expiry)) {
            expiry = wire.deadline;
            reason = ClosedBy::deadline;
        }
        if (!expiry) return;
        state_->limitTimer.expires_at(*expiry);
        state_->limitTimer.async_wait(
            [weakState = std::weak_ptr<State>(state_), generation = generation_, reason](std::error_code error) {
                const auto current = weakState.lock();
                if (!error && current && current->readGeneration == generation) current->closeFor(reason);
            });
    }

    ~ReadLimits() {
        ++state_->readGeneration;
        state_->limitTimer.cancel();
    }

    ReadLimits(const ReadLimits&) = delete;
    ReadLimits& operator=(const ReadLimits&) = delete;

private:
    std::shared_ptr<State> state_;
    std::uint64_t generation_;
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
        throw state_->failure(Error::underlying(error.message()));
    }
}

asio::awaitable<Bytes> WireConnection::receiveLengthPrefixed(std::size_t cap) {
    std::array<std::uint8_t, lengthPrefixBytes> header{};
    {
        const ReadLimits limits(*this);
        co_await receiveInto(header);
    }
    const std::uint32_t length = readBigEndian32(header);
    if (length > std::min(cap, maxFrameBytes)) {
        throw Error::oversize(length);
    }
    if (length == 0) {
        co_return Bytes{};
    }
    const ReadLimits limits(*this);
    co_return co_await receiveBody(length);
}

asio::awaitable<Bytes> WireConnection::receiveBody(std::size_t length) {
    Bytes body;
    std::size_t received = 0;
    while (received < length) {
        std::size_t size = std::min(length, std::max(firstBodyRead, 2 * received));
        // A short last step would copy the whole body again for a few bytes.
        if (length - size < size / 8) size = length;
        body.reserve(size);
        body.resize(size);
        co_await receiveInto(std::span(body).subspan(received));
        received = size;
    }
    co_return body;
}

asio::awaitable<void> WireConnection::receiveInto(std::span<std::uint8_t> into) {
    State& state = *state_;
    const auto outcome = co_await platform::readExact(state.socket, into);
    switch (outcome.status) {
    case platform::ReadOutcome::Status::complete:
        state.activity->noteReceived();
        co_return;
    case platform::ReadOutcome::Status::endOfStream:
        throw state.failure(Error::eof());
    case platform::ReadOutcome::Status::failed:
        throw state.failure(Error::underlying(outcome.error.message()));
    }
}

void WireConnection::close() noexcept {
    state_->closeFor(ClosedBy::owner);
}

tcp::socket& WireConnection::socket() noexcept {
    return state_->socket;
}

std::shared_ptr<const WireActivity> WireConnection::activity() const noexcept {
    return state_->activity;
}

std::function<void()> closerOf(const std::shared_ptr<WireConnection>& wire) {
    return [weak = std::weak_ptr<WireConnection>(wire), executor = wire->socket().get_executor()] {
        asio::post(executor, [weak] {
            if (const auto connection = weak.lock()) connection->close();
        });
    };
}

}  // namespace fernlatch
