#include "FernLatchCore/WireConnection.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <array>
#include <string>

#include "Platform/Coroutines.h"
#include "Platform/Net/PeerAnswers.h"
#include "Platform/Net/ReadExact.h"
#include "Platform/Net/TimerDuration.h"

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

WireConnectionError WireConnectionError::stalled() {
    return {Case::stalled, "wire connection stopped taking bytes"};
}

WireConnectionError WireConnectionError::silent() {
    return {Case::silent, "wire connection's peer stopped answering"};
}

WireConnectionError WireConnectionError::closed() {
    return {Case::closed, "wire connection closed on this side"};
}

namespace {

using Clock = std::chrono::steady_clock;

// The first read of a body that does not fit the buffer; each later read doubles what the buffer holds.
constexpr std::size_t firstBodyRead = 64 * 1024;

// Why this side closed the socket, so that the read or write it cut short reports that, not the
// socket's own "Operation aborted".
enum class ClosedBy { nobody, idleLimit, deadline, pauseLimit, silence, owner };

}  // namespace

struct WireConnection::State {
    explicit State(tcp::socket connected)
        : socket(std::move(connected)), limitTimer(socket.get_executor()), stallTimer(socket.get_executor()) {}

    tcp::socket socket;
    // One timer serves every read. `timerExpiry` is when its pending wait ends (empty when none is
    // pending); `readExpiry` and `readLimit` belong to the read in progress (empty between reads). A
    // wait that ends finds out from them whether the read it finds has passed its own limit, so a wait
    // armed for an earlier read can never close the connection under a later one.
    asio::steady_timer limitTimer;
    std::optional<Clock::time_point> timerExpiry;
    std::optional<Clock::time_point> readExpiry;
    ClosedBy readLimit = ClosedBy::nobody;
    // Counts the waits; one that was replaced by a later wait does nothing when it ends.
    std::uint64_t timerArms = 0;
    // The writes' timer, kept as the reads' is: `stallExpiry` is when its pending wait ends, `writeMovedAt`
    // when the write in progress last moved bytes into the socket or the peer last acknowledged more of
    // them (empty between writes), `peer` what the peer's TCP did since the write began.
    asio::steady_timer stallTimer;
    std::optional<Clock::time_point> stallExpiry;
    std::optional<Clock::time_point> writeMovedAt;
    std::optional<platform::PeerAnswers> peer;
    Clock::duration stallLimit{};
    Clock::duration pauseLimit{};
    std::uint64_t stallArms = 0;
    ClosedBy closedBy = ClosedBy::nobody;
    std::shared_ptr<WireActivity> activity = std::make_shared<WireActivity>();

    static void armTimer(const std::shared_ptr<State>& self, Clock::time_point expiry) {
        self->timerExpiry = expiry;
        const std::uint64_t arm = ++self->timerArms;
        self->limitTimer.expires_at(expiry);
        self->limitTimer.async_wait([weakState = std::weak_ptr<State>(self), arm](std::error_code) {
            const auto state = weakState.lock();
            if (!state || state->timerArms != arm) return;
            state->timerExpiry.reset();
            if (!state->readExpiry) return;  // between reads: the next read arms the timer again
            if (Clock::now() >= *state->readExpiry) {
                state->closeFor(state->readLimit);
            } else {
                armTimer(state, *state->readExpiry);
            }
        });
    }

    static void armStallTimer(const std::shared_ptr<State>& self, Clock::time_point expiry) {
        self->stallExpiry = expiry;
        const std::uint64_t arm = ++self->stallArms;
        self->stallTimer.expires_at(expiry);
        self->stallTimer.async_wait([weakState = std::weak_ptr<State>(self), arm](std::error_code) {
            const auto state = weakState.lock();
            if (!state || state->stallArms != arm) return;
            state->stallExpiry.reset();
            if (!state->writeMovedAt) return;  // between writes: the next write arms the timer again
            const Clock::time_point now = Clock::now();
            const Clock::time_point due = *state->writeMovedAt + state->stallLimit;
            if (now < due) return armStallTimer(state, due);
            switch (state->peer->look(state->socket.native_handle())) {
            case platform::PeerAnswers::Verdict::progressing:
                state->writeMovedAt = now;
                return armStallTimer(state, now + state->stallLimit);
            case platform::PeerAnswers::Verdict::silent:
                return state->closeFor(ClosedBy::silence);
            case platform::PeerAnswers::Verdict::pausing:
                if (now - *state->writeMovedAt >= state->pauseLimit) return state->closeFor(ClosedBy::pauseLimit);
                return armStallTimer(state, now + platform::PeerAnswers::lookInterval(state->stallLimit));
            }
        });
    }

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
        case ClosedBy::pauseLimit:
            return WireConnectionError::stalled();
        case ClosedBy::silence:
            return WireConnectionError::silent();
        case ClosedBy::owner:
            return WireConnectionError::closed();
        case ClosedBy::nobody:
            break;
        }
        return otherwise;
    }
};

// The limits of one read: set when it starts, cleared when it ends, whichever way. The timer is touched
// only when this read must end before the wait already pending.
class WireConnection::ReadLimits {
public:
    explicit ReadLimits(const WireConnection& wire) : state_(*wire.state_) {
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
        state_.readExpiry = expiry;
        state_.readLimit = reason;
        if (expiry && (!state_.timerExpiry || *expiry < *state_.timerExpiry)) State::armTimer(wire.state_, *expiry);
    }

    ~ReadLimits() { state_.readExpiry.reset(); }

    ReadLimits(const ReadLimits&) = delete;
    ReadLimits& operator=(const ReadLimits&) = delete;

private:
    State& state_;
};

// The stall limit of one write: set when it starts, noted each time its bytes move, cleared when it ends.
class WireConnection::WriteWatch {
public:
    explicit WriteWatch(const WireConnection& wire) : state_(*wire.state_) {
        if (!wire.stallTimeout) return;
        state_.stallLimit = platform::timerDuration(*wire.stallTimeout);
        state_.pauseLimit = platform::timerDuration(wire.pauseTimeout.value_or(*wire.stallTimeout));
        state_.peer.emplace(state_.socket.native_handle(), state_.stallLimit);
        const Clock::time_point now = Clock::now();
        state_.writeMovedAt = now;
        const Clock::time_point expiry = now + state_.stallLimit;
        if (!state_.stallExpiry || expiry < *state_.stallExpiry) State::armStallTimer(wire.state_, expiry);
    }

    ~WriteWatch() {
        state_.writeMovedAt.reset();
        state_.peer.reset();
    }

    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    void moved() {
        if (state_.writeMovedAt) state_.writeMovedAt = Clock::now();
    }

private:
    State& state_;
};

WireConnection::WireConnection(tcp::socket socket) : state_(std::make_shared<State>(std::move(socket))) {}

asio::awaitable<void> WireConnection::sendLengthPrefixed(ByteView body) {
    if (body.size() > maxFrameBytes) {
        throw Error::oversize(static_cast<std::int64_t>(body.size()));
    }
    const auto length = static_cast<std::uint32_t>(body.size());
    const auto header = bigEndian32(length);
    const std::array<asio::const_buffer, 2> frame{asio::buffer(header), asio::buffer(body.data(), body.size())};
    WriteWatch watch(*this);
    // Asked before the write and after each part of it that the socket took.
    const auto noteProgress = [&watch](const std::error_code& error, std::size_t written) {
        watch.moved();
        return platform::transferWhole(error, written);
    };
    auto [error, written] =
        co_await asio::async_write(state_->socket, frame, noteProgress, platform::reportingAwaitable);
    if (error) {
        throw state_->failure(Error::underlying(error.message()));
    }
}

asio::awaitable<Bytes> WireConnection::receiveLengthPrefixed(std::size_t cap) {
    Bytes body;
    const std::size_t length = (co_await receiveLengthPrefixed(body, cap)).size();
    body.resize(length);
    co_return body;
}

asio::awaitable<std::span<std::uint8_t>> WireConnection::receiveLengthPrefixed(Bytes& buffer, std::size_t cap) {
    std::array<std::uint8_t, lengthPrefixBytes> header{};
    {
        const ReadLimits limits(*this);
        co_await receiveInto(header);
    }
    const std::uint32_t length = readBigEndian32(header);
    if (length > std::min(cap, maxFrameBytes)) {
        throw Error::oversize(length);
    }
    const ReadLimits limits(*this);
    std::size_t received = 0;
    while (received < length) {
        if (buffer.size() < length) {
            std::size_t size = std::min<std::size_t>(length, std::max({firstBodyRead, 2 * received, buffer.size()}));
            // A short last step would copy the whole body again for a few bytes.
            if (length - size < size / 8) size = length;
            buffer.resize(size);
        }
        const std::size_t until = std::min<std::size_t>(length, buffer.size());
        co_await receiveInto(std::span(buffer).subspan(received, until - received));
        received = until;
    }
    co_return std::span(buffer).first(length);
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
