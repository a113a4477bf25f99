#include "FernLatchCore/PairListener.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <future>
#include <optional>
#include <variant>

#include "FernLatchCore/PairCrypto.h"
#include "FernLatchCore/PairWire.h"
#include "Platform/Coroutines.h"
#include "Platform/Net/NetError.h"
#include "Platform/Net/ReadExact.h"
#include "Platform/Net/Tcp.h"
#include "Platform/Net/TimerDuration.h"

namespace fernlatch {

using asio::ip::tcp;
using platform::ReadOutcome;

PairListenerError PairListenerError::listenerStartFailed(std::string_view text) {
    return {Case::listenerStartFailed, "NWListener failed to start: " + std::string(text)};
}

PairListenerError PairListenerError::connectionFailed(std::string_view text) {
    return {Case::connectionFailed, "incoming connection failed: " + std::string(text)};
}

PairListenerError PairListenerError::readFailed(std::string_view text) {
    return {Case::readFailed, "read failed: " + std::string(text)};
}

PairListenerError PairListenerError::decryptFailed(std::string_view text) {
    return {Case::decryptFailed, "decrypt failed: " + std::string(text)};
}

PairListenerError PairListenerError::alreadyRunning() {
    return {Case::alreadyRunning, "PairListener already running"};
}

PairListenerError PairListenerError::timedOut() {
    return {Case::timedOut, "pair-mode timeout"};
}

PairListenerError PairListenerError::cancelled() {
    return {Case::cancelled, "cancelled"};
}

namespace {

using Outcome = std::variant<PairListener::Result, PairListenerError>;

// The body length, or the read failure that a refused prefix ends the wait with.
std::variant<std::uint32_t, PairListenerError> lengthOf(ByteView prefix) {
    try {
        return PairWire::parseLengthPrefix(prefix);
    } catch (const PairWireError& error) {
        return PairListenerError::readFailed("bad length prefix: " + std::string(error.what()));
    }
}

Outcome opened(ByteView body, const PairCrypto::Key& key, std::string remoteEndpoint) {
    try {
        return PairListener::Result{PairCrypto::openIntroduction(body, key), std::move(remoteEndpoint)};
    } catch (const Error& error) {
        return PairListenerError::decryptFailed(error.what());
    }
}

// Reads one pair frame and opens it; every way the read can end is an outcome, never an exception.
asio::awaitable<Outcome> readIntroduction(tcp::socket& connection, PairCrypto::Key key, std::string remoteEndpoint) {
    std::array<std::uint8_t, PairWire::lengthPrefixBytes> prefix{};
    const ReadOutcome head = co_await platform::readExact(connection, prefix);
    if (head.status == ReadOutcome::Status::failed) {
        co_return PairListenerError::readFailed("prefix: " + head.error.message());
    }
    if (head.status == ReadOutcome::Status::endOfStream) co_return PairListenerError::readFailed("prefix EOF");

    const auto length = lengthOf(prefix);
    if (const auto* refused = std::get_if<PairListenerError>(&length)) co_return *refused;
    Bytes body(std::get<std::uint32_t>(length));
    const ReadOutcome rest = co_await platform::readExact(connection, body);
    if (rest.status == ReadOutcome::Status::failed) {
        co_return PairListenerError::readFailed("payload: " + rest.error.message());
    }
    if (rest.status == ReadOutcome::Status::endOfStream) co_return PairListenerError::readFailed("payload short read");
    co_return opened(body, key, std::move(remoteEndpoint));
}

}  // namespace

// Every member below the constants is touched on `strand` only. The wait, the accept, the deadline and
// the read each hold the state; resolve() ends all of them, so nothing outlives the wait for long.
struct PairListener::State {
    using Strand = asio::strand<asio::any_io_executor>;

    State(const Strand& executor, PairCrypto::Key derivedKey, std::uint16_t listenPort,
          std::chrono::duration<double> waitLimit, BindRetry retry, OnListening listening)
        : strand(executor), key(derivedKey), port(listenPort), timeout(waitLimit), bindRetry(retry),
          onListening(std::move(listening)), connection(executor), deadline(executor), wake(executor) {}

    const Strand strand;
    const PairCrypto::Key key;
    const std::uint16_t port;
    const std::chrono::duration<double> timeout;
    const BindRetry bindRetry;
    const OnListening onListening;

    std::optional<tcp::acceptor> acceptor;  // from the start of the wait until the first connection
    tcp::socket connection;                 // the connection being served
    asio::steady_timer deadline;            // the pause before the next bind attempt, then the timeout
    platform::Timer wake;                   // the waiting coroutine sleeps on it until resolve()
    bool started = false;                   // a wait has begun; a listener serves only one
    bool didFinish = false;
    std::optional<Outcome> outcome;

    // The first call decides the wait's outcome; later calls do nothing.
    void resolve(Outcome result) {
        if (didFinish) return;
        didFinish = true;
        closeListener();
        std::error_code ignored;
        connection.close(ignored);
        deadline.cancel();
        outcome = std::move(result);
        // Expiring (rather than cancelling) also releases a wait that has not begun to sleep yet.
        wake.expires_at(platform::Timer::time_point::min());
    }

    void closeListener() {
        if (!acceptor) return;
        std::error_code ignored;
        acceptor->close(ignored);
        acceptor.reset();
    }

    static void start(const std::shared_ptr<State>& self, int attempt) {
        if (self->port == 0) {
            return self->resolve(Error::listenerStartFailed(platform::NetError::invalidPort(0).what()));
        }
        try {
            self->acceptor.emplace(platform::listenTcp(self->strand, self->port));
        } catch (const platform::NetError& error) {
            if (attempt >= self->bindRetry.attempts) return self->resolve(Error::listenerStartFailed(error.what()));
            self->deadline.expires_after(platform::timerDuration(self->bindRetry.pause));
            self->deadline.async_wait([self, attempt](const std::error_code& pauseError) {
                if (!pauseError && !self->didFinish) start(self, attempt + 1);
            });
            return;
        }
        if (self->onListening) self->onListening(self->port);
        self->acceptor->async_accept(self->connection, [self](const std::error_code& error) { accepted(self, error); });
        self->deadline.expires_after(platform::timerDuration(self->timeout));
        self->deadline.async_wait([self](const std::error_code& error) {
            if (!error) self->resolve(Error::timedOut());
        });
    }

    static void accepted(const std::shared_ptr<State>& self, const std::error_code& error) {
        if (self->didFinish) {
            // A connection taken just before the wait ended.
            std::error_code ignored;
            self->connection.close(ignored);
            return;
        }
        if (error) return self->resolve(Error::listenerStartFailed(error.message()));
        self->closeListener();
        std::error_code endpointError;
        const auto remote = self->connection.remote_endpoint(endpointError);
        if (endpointError) return self->resolve(Error::connectionFailed(endpointError.message()));
        asio::co_spawn(self->strand, serve(self, platform::endpointText(remote)), asio::detached);
    }

    static asio::awaitable<void> serve(std::shared_ptr<State> self, std::string remoteEndpoint) {
        self->resolve(co_await readIntroduction(self->connection, self->key, std::move(remoteEndpoint)));
    }

    static asio::awaitable<Result> wait(std::shared_ptr<State> self) {
        if (self->started) throw Error::alreadyRunning();
        if (self->didFinish) throw Error::cancelled();
        self->started = true;
        self->wake.expires_at(platform::Timer::time_point::max());
        start(self, 1);
        co_await self->wake.async_wait();
        // Only the awaiting caller's own cancellation wakes the wait without an outcome.
        if (!self->outcome) self->resolve(Error::cancelled());
        if (const auto* failure = std::get_if<PairListenerError>(&*self->outcome)) throw *failure;
        co_return std::get<Result>(*self->outcome);
    }
};

PairListener::PairListener(const asio::any_io_executor& executor, ByteView pairingSecret, std::uint16_t port,
                           std::chrono::duration<double> timeout, BindRetry bindRetry, OnListening onListening)
    : state_(std::make_shared<State>(asio::make_strand(executor), PairCrypto::deriveAEADKey(pairingSecret), port,
                                     timeout, bindRetry, std::move(onListening))) {}

PairListener::~PairListener() {
    // A listener may go where the runtime no longer runs (in its own shutdown): end the wait without waiting.
    asio::post(state_->strand, [state = state_] { state->resolve(Error::cancelled()); });
}

asio::awaitable<PairListener::Result> PairListener::awaitIntroduction() {
    co_return co_await asio::co_spawn(state_->strand, State::wait(state_), asio::use_awaitable);
}

void PairListener::cancel() {
    const auto end = [state = state_] { state->resolve(Error::cancelled()); };
    if (state_->strand.running_in_this_thread()) return end();
    // The listening socket belongs to the strand; closing it there, and waiting, keeps the promise that the
    // port is free when cancel() returns, so the receive service can take it back at once.
    std::promise<void> ended;
    asio::post(state_->strand, [&ended, end] {
        end();
        ended.set_value();
    });
    ended.get_future().wait();
}

}  // namespace fernlatch
