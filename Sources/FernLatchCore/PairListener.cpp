#include "FernLatchCore/PairListener.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <future>
#include <list>
#include <optional>
#include <variant>

#include "FernLatchCore/PairCrypto.h"
#include "FernLatchCore/PairWire.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Coroutines.h"
#include "Platform/Log.h"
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

const platform::Logger logger("pairing");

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

// Every member below the constants is touched on `strand` only. The wait, the accepts, the deadline and
// the reads each hold the state; resolve() ends all of them, so nothing outlives the wait for long.
struct PairListener::State {
    using Strand = asio::strand<asio::any_io_executor>;

    State(const Strand& executor, PairCrypto::Key derivedKey, std::uint16_t listenPort,
          std::chrono::duration<double> waitLimit, BindRetry retry, OnListening listening)
        : strand(executor), key(derivedKey), port(listenPort), timeout(waitLimit), bindRetry(retry),
          onListening(std::move(listening)), deadline(executor), wake(executor) {}

    const Strand strand;
    const PairCrypto::Key key;
    const std::uint16_t port;
    const std::chrono::duration<double> timeout;
    const BindRetry bindRetry;
    const OnListening onListening;

    std::optional<tcp::acceptor> acceptor;           // from the start of the wait until it ends
    std::list<std::shared_ptr<tcp::socket>> served;  // connections being read, oldest first
    asio::steady_timer deadline;                     // the pause before the next bind attempt, then the timeout
    platform::Timer wake;                            // the waiting coroutine sleeps on it until resolve()
    bool started = false;                            // a wait has begun; a listener serves only one
    bool didFinish = false;
    std::optional<Outcome> outcome;

    // The first call decides the wait's outcome; later calls do nothing.
    void resolve(Outcome result) {
        if (didFinish) return;
        didFinish = true;
        closeListener();
        for (const auto& connection : served) close(*connection);
        served.clear();
        deadline.cancel();
        outcome = std::move(result);
        // Expiring (rather than cancelling) also releases a wait that has not begun to sleep yet.
        wake.expires_at(platform::Timer::time_point::min());
    }

    void closeListener() {
        if (!acceptor) return;
        platform::closeListener(*acceptor);
        acceptor.reset();
    }

    static void close(tcp::socket& connection) {
        std::error_code ignored;
        connection.close(ignored);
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
        acceptNext(self);
        self->deadline.expires_after(platform::timerDuration(self->timeout));
        self->deadline.async_wait([self](const std::error_code& error) {
            if (!error) self->resolve(Error::timedOut());
        });
    }

    static void acceptNext(const std::shared_ptr<State>& self) {
        auto connection = std::make_shared<tcp::socket>(self->strand);
        self->acceptor->async_accept(
            *connection, [self, connection](const std::error_code& error) { accepted(self, connection, error); });
    }

    static void accepted(const std::shared_ptr<State>& self, const std::shared_ptr<tcp::socket>& connection,
                         const std::error_code& error) {
        if (self->didFinish) return close(*connection);  // taken just before the wait ended
        if (error) return self->resolve(Error::listenerStartFailed(error.message()));
        platform::closeOnExec(connection->native_handle());
        std::error_code endpointError;
        const auto remote = connection->remote_endpoint(endpointError);
        if (endpointError) {
            logger.info(Error::connectionFailed(endpointError.message()).what());
        } else {
            // A crowd of silent connections displaces its own oldest rather than keeping the phone out.
            if (self->served.size() == maxConnectionsAtOnce) {
                close(*self->served.front());
                self->served.pop_front();
            }
            self->served.push_back(connection);
            asio::co_spawn(self->strand, serve(self, connection, platform::endpointText(remote)), asio::detached);
        }
        acceptNext(self);
    }

    // Only an introduction that opens ends the wait; any other connection is closed and forgotten.
    static asio::awaitable<void> serve(std::shared_ptr<State> self, std::shared_ptr<tcp::socket> connection,
                                       std::string remoteEndpoint) {
        Outcome read = co_await readIntroduction(*connection, self->key, remoteEndpoint);
        close(*connection);
        self->served.remove(connection);
        if (const auto* refused = std::get_if<PairListenerError>(&read)) {
            if (!self->didFinish) logger.info("no introduction from " + remoteEndpoint + ": " + refused->what());
            co_return;
        }
        self->resolve(std::move(read));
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
    // The last owner may be a coroutine on the runtime: the destructor must not wait for the strand.
    asio::post(state_->strand, [state = state_] { state->resolve(Error::cancelled()); });
}

asio::awaitable<PairListener::Result> PairListener::awaitIntroduction() {
    co_return co_await asio::co_spawn(state_->strand, State::wait(state_), asio::use_awaitable);
}

void PairListener::cancel() {
    if (state_->strand.running_in_this_thread() || platform::CoreRuntime::loopStopped(state_->strand)) {
        return state_->resolve(Error::cancelled());
    }
    if (platform::CoreRuntime::onLoopThread(state_->strand)) {
        asio::post(state_->strand, [state = state_] { state->resolve(Error::cancelled()); });
        return;
    }
    std::promise<void> closed;
    asio::post(state_->strand, [state = state_, &closed] {
        state->resolve(Error::cancelled());
        closed.set_value();
    });
    closed.get_future().wait();
}

}  // namespace fernlatch
