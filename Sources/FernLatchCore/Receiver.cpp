#include "FernLatchCore/Receiver.h"

#include "Platform/Log.h"
#include "Platform/Net/NetError.h"
#include "Platform/Net/Tcp.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace fernlatch {

using asio::ip::tcp;

ReceiverError ReceiverError::listenerStartFailed(std::string_view text) {
    return {Case::listenerStartFailed, "listener start failed: " + std::string(text)};
}

ReceiverError ReceiverError::listenerStopped() {
    return {Case::listenerStopped, "listener stopped: listener AsyncStream completed"};
}

namespace {

const platform::Logger logger("receiver");

constexpr auto asTuple = asio::experimental::as_tuple(asio::use_awaitable);

using ListenerStrand = asio::strand<asio::any_io_executor>;

// Counts the connections that have not finished their handshake, per source address and in all.
class AdmissionGate : public std::enable_shared_from_this<AdmissionGate> {
public:
    // Holds one place until release() or its destruction, whichever comes first.
    class Place {
    public:
        Place(std::shared_ptr<AdmissionGate> gate, std::string source)
            : gate_(std::move(gate)), source_(std::move(source)) {}
        ~Place() { release(); }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

        void release() {
            if (!released_.exchange(true)) gate_->leave(source_);
        }

    private:
        std::shared_ptr<AdmissionGate> gate_;
        std::string source_;
        std::atomic<bool> released_{false};
    };

    // A place, or nothing when the source or the whole service is at its limit.
    std::shared_ptr<Place> tryAdmit(const std::string& source) {
        const std::lock_guard lock(mutex_);
        int& fromSource = perSource_[source];
        if (fromSource >= Receiver::maxUnauthenticatedPerSource || total_ >= Receiver::maxUnauthenticated) {
            if (fromSource == 0) perSource_.erase(source);
            return nullptr;
        }
        ++fromSource;
        ++total_;
        return std::make_shared<Place>(shared_from_this(), source);
    }

private:
    void leave(const std::string& source) {
        const std::lock_guard lock(mutex_);
        if (--perSource_[source] == 0) perSource_.erase(source);
        --total_;
    }

    std::mutex mutex_;
    std::map<std::string, int> perSource_;  // guarded by mutex_
    int total_ = 0;                         // guarded by mutex_
};

// The connection tasks of one run. Lives on the listener strand: the count and the timer are touched
// only there.
struct ConnectionTasks {
    explicit ConnectionTasks(const asio::any_io_executor& listenerStrand) : allFinished(listenerStrand) {}

    int running = 0;
    asio::steady_timer allFinished;

    asio::awaitable<void> waitForAll() {
        while (running > 0) {
            allFinished.expires_at(asio::steady_timer::time_point::max());
            co_await allFinished.async_wait(asTuple);
        }
    }
};

// What one run serves with, fixed when it starts.
struct ServiceConfig {
    InboundSettings connection;
    std::function<std::vector<Bytes>()> removedPeerPubkeys;
    std::uint16_t port = 0;
};

void route(const ReceiverCallbacks& callbacks, std::exception_ptr error, ProcessOutcome outcome) {
    if (error) {
        if (callbacks.onError) callbacks.onError(error);
        return;
    }
    if (auto* file = std::get_if<FileOutcome>(&outcome)) {
        if (callbacks.onTransfer) callbacks.onTransfer(file->file);
    } else if (auto* clip = std::get_if<ClipboardOutcome>(&outcome)) {
        if (callbacks.onClipboard) callbacks.onClipboard(*clip);
    } else if (!std::holds_alternative<DeclinedOutcome>(outcome)) {
        if (callbacks.onSync) callbacks.onSync(outcome);
    }
}

asio::awaitable<ProcessOutcome> serveConnection(tcp::socket socket, InboundSettings settings,
                                                std::shared_ptr<AdmissionGate::Place> place) {
    std::function<void()> onAuthenticated = [place] { place->release(); };
    co_return co_await processConnection(std::move(socket), std::move(settings), std::move(onAuthenticated));
}

// Starts the exchange of one accepted connection in a task of its own, on the socket's strand.
void startConnection(tcp::socket socket, const ServiceConfig& config, const std::shared_ptr<AdmissionGate>& gate,
                     const std::shared_ptr<ConnectionTasks>& tasks,
                     const std::shared_ptr<const ReceiverCallbacks>& callbacks) {
    std::error_code error;
    const auto remote = socket.remote_endpoint(error);
    if (error) return;  // already gone
    auto place = gate->tryAdmit(remote.address().to_string());
    if (!place) return;  // dropping the socket closes it
    try {
        platform::setKeepAlive(socket, Receiver::keepAliveIdleSeconds, Receiver::keepAliveIntervalSeconds,
                               Receiver::keepAliveProbes);
    } catch (const platform::NetError&) {
        if (callbacks->onError) callbacks->onError(std::current_exception());
        return;
    }
    InboundSettings settings = config.connection;
    if (config.removedPeerPubkeys) settings.removedPeerPubkeys = config.removedPeerPubkeys();

    ++tasks->running;
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serveConnection(std::move(socket), std::move(settings), std::move(place)),
                   [tasks, callbacks](std::exception_ptr failure, ProcessOutcome outcome) {
                       // The outcome is delivered before the run may end.
                       route(*callbacks, failure, std::move(outcome));
                       asio::post(tasks->allFinished.get_executor(), [tasks] {
                           if (--tasks->running == 0) tasks->allFinished.cancel();
                       });
                   });
}

// Accepts until the listener is closed or fails, then waits for every connection task. Runs on the
// listener strand, where stop() closes the acceptor.
asio::awaitable<void> acceptLoop(std::shared_ptr<tcp::acceptor> acceptor, ServiceConfig config,
                                 std::shared_ptr<const ReceiverCallbacks> callbacks) {
    const auto strand = co_await asio::this_coro::executor;
    auto& context = static_cast<asio::io_context&>(asio::query(strand, asio::execution::context));
    auto gate = std::make_shared<AdmissionGate>();
    auto tasks = std::make_shared<ConnectionTasks>(strand);
    for (;;) {
        auto [error, socket] = co_await acceptor->async_accept(asio::make_strand(context), asTuple);
        if (error) {
            if (error != asio::error::operation_aborted) logger.error("listener failed: " + error.message());
            break;
        }
        startConnection(std::move(socket), config, gate, tasks, callbacks);
    }
    co_await tasks->waitForAll();
}

}  // namespace

struct Receiver::State {
    std::mutex mutex;
    // The listener of the current run and its strand; empty before a run and after stop().
    std::shared_ptr<tcp::acceptor> acceptor;  // guarded by mutex
    std::optional<ListenerStrand> strand;     // guarded by mutex
};

namespace {

asio::awaitable<void> serve(std::shared_ptr<Receiver::State> state, ServiceConfig config, ReceiverCallbacks callbacks) {
    std::filesystem::create_directories(config.connection.downloadsDir);
    const ListenerStrand strand = asio::make_strand(co_await asio::this_coro::executor);
    std::shared_ptr<tcp::acceptor> acceptor;
    try {
        acceptor = std::make_shared<tcp::acceptor>(platform::listenTcp(strand, config.port));
    } catch (const platform::NetError& error) {
        throw ReceiverError::listenerStartFailed(error.what());
    }
    const std::uint16_t port = acceptor->local_endpoint().port();
    {
        const std::lock_guard lock(state->mutex);
        state->acceptor = acceptor;
        state->strand = strand;
    }
    logger.info("listening on port " + std::to_string(port));
    if (callbacks.onListening) callbacks.onListening(port);

    auto shared = std::make_shared<const ReceiverCallbacks>(std::move(callbacks));
    co_await asio::co_spawn(strand, acceptLoop(acceptor, std::move(config), std::move(shared)), asio::use_awaitable);
    {
        const std::lock_guard lock(state->mutex);
        if (state->acceptor == acceptor) {
            state->acceptor.reset();
            state->strand.reset();
        }
    }
    logger.info("stopped listening on port " + std::to_string(port));
    throw ReceiverError::listenerStopped();
}

}  // namespace

Receiver::Receiver(platform::X25519PrivateKey staticKey, std::vector<Bytes> expectedPeerPubkeys,
                   std::filesystem::path downloadsDir, std::uint16_t port, Bytes prologue)
    : staticKey_(std::move(staticKey)), expectedPeerPubkeys_(std::move(expectedPeerPubkeys)),
      downloadsDir_(std::move(downloadsDir)), port_(port), prologue_(std::move(prologue)),
      state_(std::make_shared<State>()) {}

Receiver::~Receiver() {
    stop();
}

asio::awaitable<void> Receiver::run(ReceiverCallbacks callbacks) {
    ServiceConfig config{
        InboundSettings{staticKey_, expectedPeerPubkeys_, {}, approveOffer, downloadsDir_, prologue_, idleTimeout},
        removedPeerPubkeys, port_};
    return serve(state_, std::move(config), std::move(callbacks));
}

void Receiver::stop() {
    std::shared_ptr<tcp::acceptor> acceptor;
    std::optional<ListenerStrand> strand;
    {
        const std::lock_guard lock(state_->mutex);
        acceptor = std::move(state_->acceptor);
        strand = std::move(state_->strand);
        state_->acceptor.reset();
        state_->strand.reset();
    }
    if (!acceptor) return;
    const auto close = [acceptor] {
        std::error_code ignored;
        acceptor->close(ignored);
    };
    if (strand->running_in_this_thread()) {
        close();
        return;
    }
    // The acceptor belongs to its strand; closing it there, and waiting, keeps the promise that the port
    // is free when stop() returns.
    std::promise<void> closed;
    asio::post(*strand, [&closed, close] {
        close();
        closed.set_value();
    });
    closed.get_future().wait();
}

}  // namespace fernlatch
