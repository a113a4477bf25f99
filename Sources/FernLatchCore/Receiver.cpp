#include "FernLatchCore/Receiver.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/CoreRuntime.h"
#include "Platform/Coroutines.h"
#include "Platform/Log.h"
#include "Platform/Net/NetError.h"
#include "Platform/Net/Tcp.h"
#include "Platform/Overloaded.h"

namespace fernlatch {

using asio::ip::tcp;

ReceiverError ReceiverError::listenerStartFailed(std::string_view text) {
    return {Case::listenerStartFailed, "listener start failed: " + std::string(text)};
}

ReceiverError ReceiverError::portInUse(std::string_view text) {
    return {Case::portInUse, "listener start failed: " + std::string(text)};
}

ReceiverError ReceiverError::listenerStopped() {
    return {Case::listenerStopped, "listener stopped: listener AsyncStream completed"};
}

namespace {

const platform::Logger logger("receiver");

using ListenerStrand = asio::strand<asio::any_io_executor>;
using Clock = std::chrono::steady_clock;

// The connections of one run, from accept to the end of their exchange.
//
// Before authentication a connection holds one of the places that strangers share: at most
// maxUnauthenticatedPerSource per source address (a phone's aside, below) and maxUnauthenticated in all. A
// connection from a source at its limit is refused; one that finds every place taken may get the place of a
// stranger whose connection is closed. A connection admitted less than strangerGrace ago is a newcomer, which has not
// yet had the time to speak: among those past their grace a silent one (no well-formed first handshake
// message yet) goes before one that has spoken; among those of one kind, the one from the address holding
// the most places goes, the oldest of that address. When the one that would go is itself a newcomer, the
// arrival is refused instead: a crowd that comes back the moment it is closed then turns over only places
// held past the grace, never a phone in the middle of its handshake. An address whose stranger was
// displaced less than strangerGrace ago takes only a free place meanwhile, its newcomer refused when there
// is none: otherwise a displaced stranger that came straight back would displace another.
//
// The addresses of the paired phones are never refused nor displaced for a stranger's sake of another
// address, and they are not held to the limit of an address: before the handshake's end nothing tells the
// phone from a crowd on its address (another program on the phone, or a host behind the same router) that
// comes back the moment it is closed, so a place for the phone is one the crowd has not taken, and the
// crowd may take only the places of all. When every place is taken, a connection from a phone's address
// displaces any stranger of another address, newcomer or not, else the oldest stranger of a phone's address
// past its grace, a silent one before one that spoke, and is refused when there is none: a newcomer keeps
// its grace whoever comes, so the phone's own connection has its second to finish its handshake.
//
// Once authenticated, a connection counts against its phone's key instead: at most maxConnectionsPerKey.
// One more may close the one of them that has received nothing for the longest time, and only when that
// one has been silent for idleBeforeDisplaced and is taking no file (it has not answered an offer with
// Resume): a file under way or landing is never dropped. Otherwise the newcomer is closed.
//
// Members are touched only under the roster's lock; closing a connection is posted to its strand.
class ConnectionRoster : public std::enable_shared_from_this<ConnectionRoster> {
public:
    ConnectionRoster(std::set<std::string> phoneAddresses, Clock::duration idleBeforeDisplaced)
        : phoneAddresses_(std::move(phoneAddresses)), idleBeforeDisplaced_(idleBeforeDisplaced) {}

    // One connection's membership, held by its task; it leaves the roster when destroyed.
    class Member {
    public:
        Member(std::shared_ptr<ConnectionRoster> roster, std::string source,
               const std::shared_ptr<WireConnection>& wire, Clock::time_point admitted)
            : roster_(std::move(roster)), source_(std::move(source)), close_(closerOf(wire)),
              activity_(wire->activity()), admitted_(admitted) {}
        ~Member() { roster_->leave(*this); }
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;

        void greeted() { roster_->greet(*this); }
        void authenticated(const std::string& key) { roster_->authenticate(*this, key); }
        void receiving() { roster_->markReceiving(*this); }

    private:
        friend class ConnectionRoster;
        enum class Standing { stranger, authenticated, gone };

        std::shared_ptr<ConnectionRoster> roster_;
        std::string source_;
        std::function<void()> close_;
        std::shared_ptr<const WireActivity> activity_;
        Clock::time_point admitted_;
        Standing standing_ = Standing::stranger;
        bool greeted_ = false;                           // a stranger that sent a first handshake message
        bool receiving_ = false;                         // answered an offer with Resume; to its end
        std::string key_;                                // once authenticated
        std::list<Member*>::iterator strangerPosition_;  // while a stranger
    };

    // The new connection's membership, or nothing when it is refused (see the top of this class).
    std::shared_ptr<Member> admit(std::string source, const std::shared_ptr<WireConnection>& wire) {
        const std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        const bool phone = phoneAddresses_.contains(source);
        if (const auto held = perSource_.find(source);
            !phone && held != perSource_.end() && held->second >= Receiver::maxUnauthenticatedPerSource) {
            return nullptr;
        }
        if (strangers_.size() >= static_cast<std::size_t>(Receiver::maxUnauthenticated)) {
            std::erase_if(displacedAt_,
                          [&](const auto& entry) { return now - entry.second >= Receiver::strangerGrace; });
            if (!phone && displacedAt_.contains(source)) return nullptr;
            Member* displaced = strangerToDisplace(now);
            if (phone && !displaced) displaced = phoneStrangerPastGrace(now);
            if (!displaced || (!phone && newcomer(*displaced, now))) return nullptr;
            displacedAt_[displaced->source_] = now;
            close(*displaced);
        }
        ++perSource_[source];
        auto member = std::make_shared<Member>(shared_from_this(), std::move(source), wire, now);
        member->strangerPosition_ = strangers_.insert(strangers_.end(), member.get());
        return member;
    }

private:
    static bool newcomer(const Member& member, Clock::time_point now) {
        return now - member.admitted_ < Receiver::strangerGrace;
    }

    // See the top of this class: past the grace silent before greeted, newcomers last; then the address
    // holding the most places; then the oldest. Never one from a phone's address. Under mutex_.
    Member* strangerToDisplace(Clock::time_point now) {
        const auto rank = [&](const Member* member) {
            const bool fresh = newcomer(*member, now);
            return std::tuple(fresh, !fresh && member->greeted_, -perSource_[member->source_]);
        };
        Member* chosen = nullptr;
        for (Member* candidate : strangers_) {  // oldest first, so a tie keeps the older
            if (phoneAddresses_.contains(candidate->source_)) continue;
            if (!chosen || rank(candidate) < rank(chosen)) chosen = candidate;
        }
        return chosen;
    }

    // The stranger of a phone's address that gives way to a connection of a phone's address when no other
    // is left: past its grace, a silent one before one that spoke, the oldest first; none while every one
    // is a newcomer. Under mutex_.
    Member* phoneStrangerPastGrace(Clock::time_point now) {
        Member* greeted = nullptr;
        for (Member* candidate : strangers_) {  // oldest first
            if (!phoneAddresses_.contains(candidate->source_) || newcomer(*candidate, now)) continue;
            if (!candidate->greeted_) return candidate;
            if (!greeted) greeted = candidate;
        }
        return greeted;
    }

    // Closes a stranger's connection to free its place. Under mutex_.
    void close(Member& stranger) {
        forgetStranger(stranger);
        stranger.standing_ = Member::Standing::gone;
        stranger.close_();
    }

    void greet(Member& member) {
        const std::lock_guard lock(mutex_);
        member.greeted_ = true;
    }

    void markReceiving(Member& member) {
        const std::lock_guard lock(mutex_);
        member.receiving_ = true;
    }

    void authenticate(Member& member, const std::string& key) {
        const std::lock_guard lock(mutex_);
        if (member.standing_ != Member::Standing::stranger) return;  // displaced meanwhile; it is closing
        forgetStranger(member);
        member.standing_ = Member::Standing::authenticated;
        member.key_ = key;
        std::vector<Member*>& sameKey = byKey_[key];
        sameKey.push_back(&member);
        if (sameKey.size() <= static_cast<std::size_t>(Receiver::maxConnectionsPerKey)) return;
        Member* displaced = idlestTakingNoFile(sameKey, Clock::now());
        Member& closed = displaced ? *displaced : member;  // a file under way is never dropped for a newcomer
        std::erase(sameKey, &closed);
        closed.standing_ = Member::Standing::gone;
        closed.close_();
    }

    // The one of `sameKey`, the newest left out, that takes no file and has been silent the longest, at
    // least idleBeforeDisplaced; null when there is none. Under mutex_.
    Member* idlestTakingNoFile(const std::vector<Member*>& sameKey, Clock::time_point now) const {
        Member* chosen = nullptr;
        for (auto at = sameKey.begin(); at + 1 != sameKey.end(); ++at) {
            Member* candidate = *at;
            const auto silentSince = candidate->activity_->lastReceived();
            if (candidate->receiving_ || now - silentSince < idleBeforeDisplaced_) continue;
            if (!chosen || silentSince < chosen->activity_->lastReceived()) chosen = candidate;
        }
        return chosen;
    }

    void leave(Member& member) {
        const std::lock_guard lock(mutex_);
        if (member.standing_ == Member::Standing::stranger) forgetStranger(member);
        if (member.standing_ == Member::Standing::authenticated) {
            auto found = byKey_.find(member.key_);
            std::erase(found->second, &member);
            if (found->second.empty()) byKey_.erase(found);
        }
        member.standing_ = Member::Standing::gone;
    }

    void forgetStranger(Member& member) {
        strangers_.erase(member.strangerPosition_);
        if (--perSource_[member.source_] == 0) perSource_.erase(member.source_);
    }

    const std::set<std::string> phoneAddresses_;
    const Clock::duration idleBeforeDisplaced_;
    std::mutex mutex_;
    std::list<Member*> strangers_;          // oldest first; guarded by mutex_
    std::map<std::string, int> perSource_;  // strangers per address; guarded by mutex_
    // When a stranger of each address was last displaced, within strangerGrace; guarded by mutex_.
    std::map<std::string, Clock::time_point> displacedAt_;
    std::map<std::string, std::vector<Member*>> byKey_;  // guarded by mutex_
};

// The connection tasks of one run. Lives on the listener strand: the count and the timer are touched
// only there.
struct ConnectionTasks {
    explicit ConnectionTasks(const asio::any_io_executor& listenerStrand) : allFinished(listenerStrand) {}

    int running = 0;
    platform::Timer allFinished;

    asio::awaitable<void> waitForAll() {
        while (running > 0) {
            allFinished.expires_at(platform::Timer::time_point::max());
            co_await allFinished.async_wait();
        }
    }
};

// Tells once that the receive folder's disk is not responding (ReceiverCallbacks::onFolderStalled): a step
// on it, whichever connection's, has not ended within the patience; again only once no step is on it. Only
// connections put steps there, so it looks a few times per patience while connections are open and sleeps
// while none is. Lives on the listener strand: its members are touched only there.
class FolderWatch : public std::enable_shared_from_this<FolderWatch> {
public:
    static constexpr int looksPerPatience = 4;

    FolderWatch(const asio::any_io_executor& listenerStrand, std::chrono::milliseconds patience,
                std::function<void()> onStalled)
        : timer_(listenerStrand), patience_(patience), onStalled_(std::move(onStalled)) {}

    asio::awaitable<void> run(std::shared_ptr<const ConnectionTasks> tasks) {
        const auto self = shared_from_this();
        bool told = false;
        while (!over_) {
            if (tasks->running > 0) {
                timer_.expires_after(patience_ / looksPerPatience);
            } else {
                timer_.expires_at(platform::Timer::time_point::max());
            }
            co_await timer_.async_wait();
            const auto longest =
                platform::CoreRuntime::workers().longestStep(platform::WorkerPool::Lane::receiveFolder);
            if (longest == longest.zero()) told = false;
            if (!over_ && longest >= patience_ && !std::exchange(told, true) && onStalled_) onStalled_();
        }
    }

    // The first connection after none: the watch looks from now on.
    void connectionsOpened() { timer_.cancel(); }

    void end() {
        over_ = true;
        timer_.cancel();
    }

private:
    platform::Timer timer_;
    const std::chrono::milliseconds patience_;
    const std::function<void()> onStalled_;
    bool over_ = false;
};

// What one run serves with, fixed when it starts.
struct ServiceConfig {
    InboundSettings connection;
    std::function<std::vector<Bytes>()> removedPeerPubkeys;
    std::set<std::string> phoneAddresses;
    std::chrono::milliseconds idleBeforeDisplaced{};
    std::uint16_t port = 0;
};

void route(const ReceiverCallbacks& callbacks, std::exception_ptr error, ProcessOutcome outcome) {
    if (error) {
        if (callbacks.onError) callbacks.onError(error);
        return;
    }
    const auto sync = [&] {
        if (callbacks.onSync) callbacks.onSync(outcome);
    };
    // One handler per kind of outcome: a kind added to ProcessOutcome does not compile until it has one.
    const auto handlers = overloaded{
        [&](const FileOutcome& file) {
            if (callbacks.onTransfer) callbacks.onTransfer(file.file);
        },
        [&](const ClipboardOutcome& clip) {
            if (callbacks.onClipboard) callbacks.onClipboard(clip);
        },
        [](const DeclinedOutcome&) {},
        [&](const SetNameOutcome&) { sync(); },
        [&](const NameUpdateOutcome&) { sync(); },
        [&](const UnpairOutcome&) { sync(); },
        [&](const UnpairRepliedOutcome&) { sync(); },
    };
    std::visit(handlers, outcome);
}

asio::awaitable<ProcessOutcome> serveConnection(std::shared_ptr<WireConnection> wire, InboundSettings settings,
                                                std::shared_ptr<ConnectionRoster::Member> member) {
    ConnectionMilestones milestones{
        .greeted = [member] { member->greeted(); },
        .authenticated = [member](const std::string& key) { member->authenticated(key); },
        .receiving = [member] { member->receiving(); },
    };
    co_return co_await processConnection(std::move(wire), std::move(settings), std::move(milestones));
}

// Starts the exchange of one accepted connection in a task of its own, on the socket's strand.
void startConnection(tcp::socket socket, const ServiceConfig& config, const std::shared_ptr<ConnectionRoster>& roster,
                     const std::shared_ptr<ConnectionTasks>& tasks, FolderWatch& watch,
                     const std::shared_ptr<const ReceiverCallbacks>& callbacks) {
    std::error_code error;
    const auto remote = socket.remote_endpoint(error);
    if (error) return;  // already gone
    auto wire = std::make_shared<WireConnection>(std::move(socket));
    auto member = roster->admit(remote.address().to_string(), wire);
    if (!member) return;  // dropping the connection closes it
    try {
        platform::setKeepAlive(wire->socket(), Receiver::keepAliveIdleSeconds, Receiver::keepAliveIntervalSeconds,
                               Receiver::keepAliveProbes);
    } catch (const platform::NetError&) {
        if (callbacks->onError) callbacks->onError(std::current_exception());
        return;
    }
    InboundSettings settings = config.connection;
    if (config.removedPeerPubkeys) settings.removedPeerPubkeys = config.removedPeerPubkeys();

    if (tasks->running++ == 0) watch.connectionsOpened();
    auto executor = wire->socket().get_executor();
    asio::co_spawn(executor, serveConnection(std::move(wire), std::move(settings), std::move(member)),
                   [tasks, callbacks](std::exception_ptr failure, ProcessOutcome outcome) {
                       // The outcome is delivered before the run may end.
                       route(*callbacks, failure, std::move(outcome));
                       asio::post(tasks->allFinished.get_executor(), [tasks] {
                           if (--tasks->running == 0) tasks->allFinished.cancel();
                       });
                   });
}

// Failures of accept that pass: the system is out of descriptors, buffers or memory for the moment, or
// (as accept(2) tells) a connection failed before it was taken.
bool acceptFailureIsTransient(const std::error_code& error) {
    static constexpr std::array transient{EMFILE,      ENFILE,    ENOBUFS, ENOMEM,       ENETDOWN,   EPROTO,
                                          ENOPROTOOPT, EHOSTDOWN, ENONET,  EHOSTUNREACH, EOPNOTSUPP, ENETUNREACH};
    return error.category() == asio::system_category() &&
           std::find(transient.begin(), transient.end(), error.value()) != transient.end();
}

// Accepts until the listener is closed or fails for good, then waits for every connection task. Runs on
// the listener strand, where stop() closes the acceptor. A spell of transient failures is logged once
// and waited out in short pauses.
asio::awaitable<void> acceptLoop(std::shared_ptr<tcp::acceptor> acceptor, ServiceConfig config,
                                 std::shared_ptr<const ReceiverCallbacks> callbacks) {
    const auto strand = co_await asio::this_coro::executor;
    auto& context = static_cast<asio::io_context&>(asio::query(strand, asio::execution::context));
    auto roster = std::make_shared<ConnectionRoster>(config.phoneAddresses, config.idleBeforeDisplaced);
    auto tasks = std::make_shared<ConnectionTasks>(strand);
    auto watch = std::make_shared<FolderWatch>(strand, config.connection.folderPatience, [callbacks] {
        if (callbacks->onFolderStalled) callbacks->onFolderStalled();
    });
    asio::co_spawn(strand, watch->run(tasks), asio::detached);
    bool failing = false;
    while (acceptor->is_open()) {
        auto [error, socket] =
            co_await acceptor->async_accept(asio::make_strand(context), platform::reportingAwaitable);
        if (!error) {
            failing = false;
            platform::closeOnExec(socket.native_handle());
            startConnection(std::move(socket), config, roster, tasks, *watch, callbacks);
            continue;
        }
        if (error == asio::error::operation_aborted || !acceptor->is_open()) break;
        if (!acceptFailureIsTransient(error)) {
            logger.error("listener failed: " + error.message());
            break;
        }
        if (!std::exchange(failing, true)) logger.error("accept failed, trying again: " + error.message());
        co_await platform::pause(Receiver::acceptRetryPause);
    }
    co_await tasks->waitForAll();
    watch->end();
}

}  // namespace

struct Receiver::State {
    std::mutex mutex;
    bool runRequested = false;  // guarded by mutex; set by run(), before its coroutine starts
    bool stopped = false;       // guarded by mutex; a stop after run(), whenever it came
    // The listener of the current run and its strand; empty before it listens and after stop().
    std::shared_ptr<tcp::acceptor> acceptor;  // guarded by mutex
    std::optional<ListenerStrand> strand;     // guarded by mutex
};

namespace {

asio::awaitable<void> serve(std::shared_ptr<Receiver::State> state, ServiceConfig config, ReceiverCallbacks callbacks) {
    // Only files need the folder: one that cannot be made now fails each file offer with its reason,
    // while texts and the phones' other messages still arrive.
    std::error_code unmade;
    std::filesystem::create_directories(config.connection.downloadsDir, unmade);
    if (unmade) logger.error("receive folder not made: " + unmade.message());
    const ListenerStrand strand = asio::make_strand(co_await asio::this_coro::executor);
    std::shared_ptr<tcp::acceptor> acceptor;
    {
        // Listening and recording the listener are one step for stop(): it comes before (and the run ends
        // here) or after (and closes the recorded listener).
        const std::lock_guard lock(state->mutex);
        if (state->stopped) throw ReceiverError::listenerStopped();
        try {
            acceptor = std::make_shared<tcp::acceptor>(platform::listenTcp(strand, config.port));
        } catch (const platform::NetError& error) {
            if (error.code().category() == asio::system_category() && error.code().value() == EADDRINUSE) {
                throw ReceiverError::portInUse(error.what());
            }
            throw ReceiverError::listenerStartFailed(error.what());
        }
        state->acceptor = acceptor;
        state->strand = strand;
    }
    const std::uint16_t port = acceptor->local_endpoint().port();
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

Receiver::Receiver(InboundSettings connections, std::uint16_t port)
    : connections_(std::move(connections)), port_(port), state_(std::make_shared<State>()) {}

Receiver::~Receiver() {
    stop();
}

asio::awaitable<void> Receiver::run(ReceiverCallbacks callbacks) {
    {
        const std::lock_guard lock(state_->mutex);
        state_->runRequested = true;
    }
    ServiceConfig config{
        connections_, removedPeerPubkeys, {phoneAddresses.begin(), phoneAddresses.end()}, idleBeforeDisplaced, port_};
    return serve(state_, std::move(config), std::move(callbacks));
}

void Receiver::stop() {
    std::shared_ptr<tcp::acceptor> acceptor;
    std::optional<ListenerStrand> strand;
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->runRequested) state_->stopped = true;
        acceptor = std::move(state_->acceptor);
        strand = std::move(state_->strand);
        state_->acceptor.reset();
        state_->strand.reset();
    }
    if (!acceptor) return;
    const auto close = [acceptor] { platform::closeListener(*acceptor); };
    if (strand->running_in_this_thread() || platform::CoreRuntime::loopStopped(*strand)) {
        close();
        return;
    }
    // The acceptor belongs to its strand. From another handler of the loop it is closed once that handler
    // has returned; elsewhere closing it there, and waiting, keeps the promise that the port is free when
    // stop() returns.
    if (platform::CoreRuntime::onLoopThread(*strand)) {
        asio::post(*strand, close);
        return;
    }
    std::promise<void> closed;
    asio::post(*strand, [&closed, close] {
        close();
        closed.set_value();
    });
    closed.get_future().wait();
}

}  // namespace fernlatch
