/*
 * Runs a test phone on a single-threaded runtime of its own. The constructor binds a loopback
 * acceptor, and start() spawns acceptLoop, which hands each accepted socket to serve. converse
 * then answers the Noise handshake and passes the first frame to answerOffer or answerMessage
 * according to a Behaviour. State holds the shared data: some fields are touched only on the
 * phone's thread, and the others are guarded by lock and changed through record so that waiters on
 * changed wake. The destructor posts a shutdown to the loop and then waits for the task count to
 * reach zero.
 */
#include "SupportCore/SimulatedPhone.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <variant>

#include "FernLatchCore/InboundConnection.h"
#include "FernLatchCore/NoiseXX.h"
#include "FernLatchCore/SecureChannel.h"
#include "FernLatchCore/WireConnection.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Coroutines.h"

namespace fernlatch::testing {

using asio::ip::tcp;

namespace {

// The phone's copy of one transfer; without kept bytes only its length grows.
struct PartialCopy {
    // Filled only when keepFileBytes is set; length grows either way and is the default offset of
    // the next Resume for this transfer.
    Bytes bytes;
    std::int64_t length = 0;
};

}  // namespace

struct SimulatedPhone::State {
    // The initializer list uses runtime.context(), which is ready because runtime is declared
    // before the acceptor and the gate.
    explicit State(SimulatedPhone::FileBytes fileBytes)
        : keepFileBytes(fileBytes == SimulatedPhone::FileBytes::keep), acceptor(std::in_place, runtime.context()),
          gate(runtime.context()) {
        // A deadline at time_point::max never arrives, so a wait on gate ends only when release()
        // or the destructor cancels it.
        gate.expires_at(platform::Timer::time_point::max());
    }

    // Declared first so that it is destroyed last, after everything bound to its context.
    platform::CoreRuntime runtime{1};
    const bool keepFileBytes;
    // Generated anew for each phone; it is the responder's static key in converse and the key
    // publicKey() exposes.
    const platform::X25519PrivateKey key = platform::X25519PrivateKey::generate();
    std::optional<tcp::acceptor> acceptor;
    // Touched only on the phone's thread.
    std::set<WireConnection*> live;
    // Each entry points at a timer local to a waitFor call that is still waiting, so the
    // destructor can cancel it.
    std::set<platform::Timer*> waits;
    // Once set, waitFor returns at once, so no timer is started after the destructor's pass over
    // waits.
    bool going = false;    // the phone is being destroyed
    platform::Timer gate;  // held transfers wait on it until release()
    // Set together with the gate's cancel, so that a held() begun afterwards does not wait on a
    // gate that is never cancelled again.
    bool released = false;
    bool oneAtATime = false;              // set before the accept loop starts
    std::optional<std::size_t> admitted;  // set before the accept loop starts
    // Counted on the phone's thread only and compared with admitted in converse.
    std::size_t talking = 0;              // connections past their handshake

    // Guards every field below; each change through record also wakes waiters on changed.
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    // Used whenever scripted is empty, and never consumed.
    Behaviour behaviour;
    std::deque<Behaviour> scripted;
    std::map<std::string, std::deque<Behaviour>> scriptedFiles;  // by the name a file is offered under
    // The accept loop counts one, and so does each serve coroutine; the destructor waits for this
    // to reach zero.
    std::size_t tasks = 0;
    std::size_t accepted = 0;
    std::size_t finished = 0;
    std::vector<transport::FileOffer> offers;
    // Keyed by transfer_id and kept across connections, so a connection after a drop resumes where
    // the copy ends.
    std::map<std::string, PartialCopy> copies;
    std::int64_t fileByteCount = 0;
    std::vector<std::string> done;
    std::vector<std::string> doneArrived;
    std::vector<TransportMessage> messages;
    std::vector<platform::X25519PublicKey> desktopKeys;
    std::vector<std::string> errors;
    std::size_t turnedAway = 0;

    // The behaviour scripted for the file `frame` offers, else the next one in order.
    Behaviour behaviourFor(const DecodedFrame& frame) {
        // Only a first frame that is a FileOffer with a name scripted by scriptFile takes the
        // front of that name's queue. The queue is erased once empty so the name falls back to
        // nextBehaviour: scripted twice for "a", the first two connections offering "a" take them
        // in turn, and a third takes the next in order.
        const auto* message = std::get_if<TransportMessage>(&frame);
        const auto* offer = message ? std::get_if<transport::FileOffer>(message) : nullptr;
        if (offer != nullptr) {
            std::lock_guard guard(lock);
            if (const auto named = scriptedFiles.find(offer->name); named != scriptedFiles.end()) {
                Behaviour chosen = named->second.front();
                named->second.pop_front();
                if (named->second.empty()) scriptedFiles.erase(named);
                return chosen;
            }
        }
        return nextBehaviour();
    }
    // Consumes the front of the script; the default behaviour is returned without being consumed.
    Behaviour nextBehaviour() {
        std::lock_guard guard(lock);
        if (scripted.empty()) return behaviour;
        Behaviour next = scripted.front();
        scripted.pop_front();
        return next;
    }
    // Only peeks; converse then consumes the same behaviour through nextBehaviour.
    bool nextSendsUnpairFirst() {
        std::lock_guard guard(lock);
        return (scripted.empty() ? behaviour : scripted.front()).messageReply ==
               SimulatedPhone::MessageReply::unpairFirst;
    }
    // Only peeks; serve consumes it when it is mute.
    bool nextIsMute() {
        std::lock_guard guard(lock);
        return (scripted.empty() ? behaviour : scripted.front()).mute;
    }

    // Waits until release(); on the phone's thread.
    asio::awaitable<void> held() {
        // released is checked first because the gate's single cancel may already have happened.
        if (!released) co_await gate.async_wait();
    }

    // Waits `length`, or until the phone goes; on the phone's thread.
    asio::awaitable<void> waitFor(std::chrono::duration<double> length) {
        // After the destructor's shutdown pass, no new timer is made, so the wait is skipped.
        if (going) co_return;
        platform::Timer timer(runtime.context());
        timer.expires_after(std::chrono::duration_cast<platform::Timer::duration>(length));
        // Registered while waiting so that the destructor can cancel it.
        waits.insert(&timer);
        co_await timer.async_wait();
        waits.erase(&timer);
    }

    template <class Fn>
    void record(Fn&& change) {
        std::lock_guard guard(lock);
        change();
        changed.notify_all();
    }
};

namespace {

using Behaviour = SimulatedPhone::Behaviour;
using State = SimulatedPhone::State;

// Reads until the desktop closes the connection.
asio::awaitable<void> drain(WireConnection& wire) {
    // The loop ends only through WireConnectionError; any other exception reaches serve and is
    // recorded there.
    try {
        while (true) co_await wire.receiveLengthPrefixed();
    } catch (const WireConnectionError&) {
    }
}

// Linger on with a zero timeout makes the close send a reset instead of an orderly end; failures
// to set it are ignored.
void reset(WireConnection& wire) {
    std::error_code ignored;
    wire.socket().set_option(asio::socket_base::linger(true, 0), ignored);
    wire.close();
}

// Takes file frames until Done, keeping the phone's copy of the transfer up to date, and ends the
// connection as `behaviour` says.
asio::awaitable<void> receiveFile(State* state, SecureChannel& channel, const transport::FileOffer& offer,
                                  const Behaviour& behaviour) {
    using Ending = SimulatedPhone::Ending;
    const std::string& transferId = offer.transfer_id;
    // Looks under the lock; copies[] creates an empty entry when the transfer has none.
    const auto holdsAll = [&] {
        bool all = false;
        state->record([&] { all = state->copies[transferId].length >= offer.size; });
        return all;
    };
    while (true) {
        // Checked before each read, so the phone closes as soon as its copy reaches offer.size,
        // without reading Done; a zero-size offer resumed at 0 closes before any frame.
        if (behaviour.ending == Ending::closeUnread && holdsAll()) {
            channel.wire().close();
            co_return;
        }
        DecodedFrame frame = co_await channel.receive();
        if (auto* message = std::get_if<TransportMessage>(&frame)) {
            // Any message but Done ends the connection through serve, which records the text in
            // errors.
            if (!std::holds_alternative<transport::Done>(*message)) throw std::runtime_error("unexpected message");
            state->record([&] { state->doneArrived.push_back(transferId); });
            switch (behaviour.ending) {
            case Ending::resetAfterDone:
                reset(channel.wire());
                co_return;
            case Ending::holdAfterDone:
                co_await state->held();
                co_return;
            case Ending::land:
                co_await state->waitFor(behaviour.landing);
                break;
            // Both of these land at once, with no pause; closeUnread gets here only when Done
            // arrives before the copy holds the whole file.
            case Ending::closeUnread:
            case Ending::halfCloseBeforeDone:
                break;
            }
            state->record([&] { state->done.push_back(transferId); });
            co_return;
        }
        // A frame that is not a message is taken as file bytes.
        Bytes& chunk = std::get<Bytes>(frame);
        bool drop = false;
        const auto& dropAfter = behaviour.dropAfterBytes;
        state->record([&] {
            PartialCopy& copy = state->copies[transferId];
            auto count = static_cast<std::int64_t>(chunk.size());
            // The limit cuts the chunk so that exactly dropAfterBytes are held. For example, with
            // a limit of 5000, a length of 4096 and a 4096-byte chunk, count becomes 904, the
            // length becomes 5000, and the phone resets. A copy already at or past the limit keeps
            // nothing and drops at its first chunk.
            if (dropAfter && copy.length + count >= *dropAfter) {
                count = std::max<std::int64_t>(0, *dropAfter - copy.length);
                drop = true;
            }
            if (state->keepFileBytes) copy.bytes.insert(copy.bytes.end(), chunk.begin(), chunk.begin() + count);
            copy.length += count;
            // Counts what was kept of this chunk, over all transfers, whether or not the bytes
            // themselves are stored.
            state->fileByteCount += count;
        });
        if (drop) {
            reset(channel.wire());
            co_return;
        }
        // The app writes what it read before it reads on; once it holds the whole file it reads Done at once.
        if (behaviour.bytesPerSecond && !holdsAll()) {
            co_await state->waitFor(std::chrono::duration<double>(static_cast<double>(chunk.size()) /
                                                                  static_cast<double>(*behaviour.bytesPerSecond)));
        }
        // Checked after every chunk; once released, held() returns at once and reading goes on.
        bool hold = false;
        state->record(
            [&] { hold = behaviour.holdAfterBytes && state->copies[transferId].length >= *behaviour.holdAfterBytes; });
        if (hold) co_await state->held();
    }
}

// Sends `message` and the end of this side's stream in one segment, so that the desktop finds the end
// beside the message whenever it reads it.
asio::awaitable<void> sendWithEnd(SecureChannel& channel, const TransportMessage& message) {
    // With TCP_CORK set, partial segments are held back, so the Resume waits and leaves together
    // with the FIN that the send shutdown produces.
    const int cork = 1;
    ::setsockopt(channel.wire().socket().native_handle(), IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
    co_await channel.send(message);
    std::error_code ignored;
    channel.wire().socket().shutdown(asio::socket_base::shutdown_send, ignored);
}

// The offer and the behaviour are taken by value, so they live in this coroutine's frame for the
// whole conversation.
asio::awaitable<void> answerOffer(State* state, SecureChannel& channel, transport::FileOffer offer,
                                  Behaviour behaviour) {
    using Answer = SimulatedPhone::OfferAnswer;
    std::int64_t offset = 0;
    // The offset is the scripted one if given, else the copy's current length: a copy that an
    // earlier connection dropped at 5000 bytes resumes at 5000. A negative offset leaves the copy
    // untouched and is sent as it is.
    state->record([&] {
        state->offers.push_back(offer);
        PartialCopy& copy = state->copies[offer.transfer_id];
        offset = behaviour.offset.value_or(copy.length);
        if (offset >= 0) {
            // The copy is cut back or extended to the offset; resize fills any new room with zero
            // bytes, so resumingAt(100) with no earlier copy starts from 100 zeros.
            copy.length = offset;
            if (state->keepFileBytes) {
                // Room for the whole file at once: a copy of tens of megabytes grown chunk by chunk is
                // copied again at each growth, which cost a large send's test much of its processor time.
                copy.bytes.resize(static_cast<std::size_t>(offset));
                copy.bytes.reserve(static_cast<std::size_t>(std::max(offset, offer.size)));
            }
        }
    });
    TransportMessage reply;
    switch (behaviour.answer) {
    case Answer::resume:
        reply = transport::Resume{offer.transfer_id, offset};
        // Sends the Resume with the end of the stream, then reads nothing until release().
        if (behaviour.ending == SimulatedPhone::Ending::halfCloseBeforeDone) {
            co_await sendWithEnd(channel, reply);
            co_await state->held();
            co_return;
        }
        co_await channel.send(reply);
        co_await receiveFile(state, channel, offer, behaviour);
        co_return;
    // Sends nothing and reads nothing until release().
    case Answer::silent:
        co_await state->held();
        co_return;
    // These replies are sent after the switch, and then the phone only drains until the desktop
    // closes.
    case Answer::resumeOtherTransfer:
        reply = transport::Resume{SimulatedPhone::otherTransferId, offset};
        break;
    case Answer::decline:
        reply = transport::Decline{};
        break;
    case Answer::unpair:
        reply = transport::Unpair{};
        break;
    case Answer::done:
        reply = transport::Done{};
        break;
    // Handled below: a binary frame goes out in place of any message.
    case Answer::fileBytes:
        break;
    }
    if (behaviour.answer == Answer::fileBytes) {
        const Bytes bytes = toBytes("not a Resume");
        co_await channel.sendFileBytes(bytes);
    } else {
        co_await channel.send(reply);
    }
    co_await drain(channel.wire());
}

asio::awaitable<void> answerMessage(State* state, SecureChannel& channel, TransportMessage message,
                                    Behaviour behaviour) {
    using Reply = SimulatedPhone::MessageReply;
    // Recorded before any reply, so messages() shows it whatever the reply does.
    state->record([&] { state->messages.push_back(std::move(message)); });
    const TransportMessage unpair = transport::Unpair{};
    const TransportMessage done = transport::Done{};
    switch (behaviour.messageReply) {
    case Reply::close:
        channel.wire().close();
        co_return;
    case Reply::reset:
        reset(channel.wire());
        co_return;
    case Reply::unpair:
        co_await channel.send(unpair);
        break;
    case Reply::done:
        co_await channel.send(done);
        break;
    case Reply::silent:
    // unpairFirst's Unpair was already sent by converse before the first frame, so here it only
    // drains.
    case Reply::unpairFirst:
        break;
    }
    co_await drain(channel.wire());
}

// The behaviour is taken when the connection's first frame arrives. A desktop that sends several files at
// once offers them in order, but on connections of their own, which the phone may read in another order:
// a behaviour meant for one of them is scripted by the file's name.
asio::awaitable<void> converse(State* state, WireConnection& wire) {
    // The prologue has to match the desktop's for the handshake to succeed.
    Bytes prologue(kFernLatchPrologue.begin(), kFernLatchPrologue.end());
    SecureChannel channel = co_await respondToHandshake(wire, state->key, std::move(prologue));
    // Recorded for every finished handshake, including the ones turned away below.
    state->record([&] { state->desktopKeys.push_back(channel.framer().session().remoteStaticPublicKey()); });
    // A connection over the limit ends right after its handshake; serve then closes it. It
    // consumes no behaviour.
    if (state->admitted && state->talking >= *state->admitted) {
        state->record([&] { ++state->turnedAway; });
        co_return;
    }
    ++state->talking;
    // Decrements on every way out of converse, exceptions included, so a later connection can be
    // admitted.
    struct Talking {
        State* state;
        ~Talking() { --state->talking; }
    } const talking{state};

    std::optional<Behaviour> behaviour;
    // The behaviour is consumed before any frame is read, so a scriptFile entry never applies to
    // such a connection.
    if (state->nextSendsUnpairFirst()) {
        behaviour = state->nextBehaviour();
        const TransportMessage unpair = transport::Unpair{};
        co_await channel.send(unpair);
    }
    Bytes first;
    try {
        first = co_await wire.receiveLengthPrefixed();
    } catch (const WireConnectionError&) {
        // A behaviour is still consumed, so that the script stays one per connection.
        if (!behaviour) state->nextBehaviour();
        co_return;  // the desktop closed without a frame
    }
    DecodedFrame frame = channel.framer().decode(std::move(first));
    if (!behaviour) behaviour = state->behaviourFor(frame);
    auto* message = std::get_if<TransportMessage>(&frame);
    // Recorded in errors through serve.
    if (message == nullptr) throw std::runtime_error("file bytes before any offer");
    if (auto* offer = std::get_if<transport::FileOffer>(message)) {
        co_await answerOffer(state, channel, std::move(*offer), *behaviour);
    } else {
        co_await answerMessage(state, channel, std::move(*message), *behaviour);
    }
}

// The wire is registered in live so that the destructor can close it in the middle of a read or a
// hold.
asio::awaitable<void> serve(State* state, tcp::socket socket) {
    WireConnection wire(std::move(socket));
    state->live.insert(&wire);
    try {
        if (state->nextIsMute()) {
            // A mute connection consumes its behaviour and waits before any handshake.
            state->nextBehaviour();
            co_await state->held();
        } else {
            co_await converse(state, wire);
        }
    } catch (const std::exception& error) {
        const std::string text = error.what();
        state->record([&] { state->errors.push_back(text); });
    }
    state->live.erase(&wire);
    wire.close();
    // finished is counted only after everything this connection records, which
    // waitForFinishedConnections relies on.
    state->record([&] {
        ++state->finished;
        --state->tasks;
    });
}

// Accept fails once the destructor closes the acceptor, and that ends the loop.
asio::awaitable<void> acceptLoop(State* state) {
    while (true) {
        // reportingAwaitable yields the error with the socket instead of throwing.
        auto [error, socket] = co_await state->acceptor->async_accept(platform::reportingAwaitable);
        if (error) break;
        state->record([&] {
            ++state->accepted;
            // tasks is counted here, before serve starts, so the destructor waits for connections
            // already accepted.
            ++state->tasks;
        });
        if (state->oneAtATime) {
            // Awaited inline, so the next connection waits in the listen backlog until this one
            // finishes.
            co_await serve(state, std::move(socket));
        } else {
            asio::co_spawn(state->runtime.context(), serve(state, std::move(socket)), asio::detached);
        }
    }
    // Balances the count that start() added for this loop.
    state->record([&] { --state->tasks; });
}

}  // namespace

// Each factory sets one field on a default Behaviour; to combine settings, change the fields of
// the result.
SimulatedPhone::Behaviour SimulatedPhone::Behaviour::answering(OfferAnswer answer) {
    Behaviour behaviour;
    behaviour.answer = answer;
    return behaviour;
}

SimulatedPhone::Behaviour SimulatedPhone::Behaviour::resumingAt(std::int64_t offset) {
    Behaviour behaviour;
    behaviour.offset = offset;
    return behaviour;
}

SimulatedPhone::Behaviour SimulatedPhone::Behaviour::droppingAfter(std::int64_t bytes) {
    Behaviour behaviour;
    behaviour.dropAfterBytes = bytes;
    return behaviour;
}

SimulatedPhone::Behaviour SimulatedPhone::Behaviour::holdingAfter(std::int64_t bytes) {
    Behaviour behaviour;
    behaviour.holdAfterBytes = bytes;
    return behaviour;
}

SimulatedPhone::Behaviour SimulatedPhone::Behaviour::replying(MessageReply reply) {
    Behaviour behaviour;
    behaviour.messageReply = reply;
    return behaviour;
}

SimulatedPhone::Behaviour SimulatedPhone::Behaviour::endingWith(Ending ending) {
    Behaviour behaviour;
    behaviour.ending = ending;
    return behaviour;
}

SimulatedPhone::Behaviour SimulatedPhone::Behaviour::muted() {
    Behaviour behaviour;
    behaviour.mute = true;
    return behaviour;
}

SimulatedPhone::Behaviour SimulatedPhone::Behaviour::readingAt(std::int64_t bytesPerSecond) {
    Behaviour behaviour;
    behaviour.bytesPerSecond = bytesPerSecond;
    return behaviour;
}

SimulatedPhone::Behaviour SimulatedPhone::Behaviour::landingFor(std::chrono::milliseconds landing) {
    Behaviour behaviour;
    behaviour.landing = landing;
    return behaviour;
}

SimulatedPhone::SimulatedPhone(Start start, FileBytes fileBytes) : state_(std::make_unique<State>(fileBytes)) {
    tcp::acceptor& acceptor = *state_->acceptor;
    acceptor.open(tcp::v4());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    // Port 0 lets the kernel choose a free port; the socket is not listening yet, so connects are
    // refused until start().
    acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    port_ = acceptor.local_endpoint().port();
    if (start == Start::now) this->start();
}

SimulatedPhone::~SimulatedPhone() {
    // The shutdown is posted to the phone's thread, where live and waits are touched, and the
    // future waits until it has run.
    auto closed = asio::post(state_->runtime.context(), asio::use_future([state = state_.get()] {
                                 state->released = true;
                                 state->going = true;
                                 state->gate.cancel();
                                 state->acceptor->close();
                                 for (WireConnection* wire : state->live) wire->close();
                                 for (platform::Timer* wait : state->waits) wait->cancel();
                             }));
    closed.wait();
    std::unique_lock guard(state_->lock);
    // Waits up to waitLimit for the accept loop and every serve coroutine to finish.
    state_->changed.wait_for(guard, waitLimit, [&] { return state_->tasks == 0; });
}

void SimulatedPhone::start() {
    // Until this listen, the port is bound but refuses connects; tasks counts the loop before it
    // is spawned.
    state_->acceptor->listen(asio::socket_base::max_listen_connections);
    state_->record([&] { ++state_->tasks; });
    asio::co_spawn(state_->runtime.context(), acceptLoop(state_.get()), asio::detached);
}

void SimulatedPhone::limitReceiveBuffer(int bytes) {
    // Set on the listening socket before listen, so that each accepted socket takes it on.
    state_->acceptor->set_option(asio::socket_base::receive_buffer_size(bytes));
}

void SimulatedPhone::admitAtOnce(std::size_t connections) {
    // Written without the lock from the caller's thread and read on the phone's thread, so it must
    // be set before start().
    state_->admitted = connections;
}

void SimulatedPhone::serveOneAtATime() {
    state_->oneAtATime = true;
}

void SimulatedPhone::release() {
    // Runs on the phone's thread; released makes any later hold return at once.
    asio::post(state_->runtime.context(), [state = state_.get()] {
        state->released = true;
        state->gate.cancel();
    });
}

const platform::X25519PublicKey& SimulatedPhone::publicKey() const noexcept {
    return state_->key.publicKey();
}

const platform::X25519PrivateKey& SimulatedPhone::staticKey() const noexcept {
    return state_->key;
}

std::string SimulatedPhone::publicKeyBase64() const {
    return platform::base64Encode(publicKey().raw());
}

PeerRecord SimulatedPhone::peerRecord(std::string fcmToken) const {
    PeerRecord record;
    record.peer_pubkey = publicKeyBase64();
    record.peer_ip = "127.0.0.1";
    // port_ was fixed when the constructor bound the acceptor.
    record.peer_port = port_;
    record.peer_hostname = "simulated-phone";
    record.peer_fcm_token = std::move(fcmToken);
    return record;
}

PeerRecord SimulatedPhone::pairedAs(const std::string& hostname, std::int64_t pairedAt) const {
    // Starts from the default record, with an empty fcmToken.
    PeerRecord record = peerRecord().withHostname(hostname);
    record.paired_at_epoch_ms = pairedAt;
    return record;
}

void SimulatedPhone::setBehaviour(Behaviour behaviour) {
    state_->record([&] { state_->behaviour = behaviour; });
}

void SimulatedPhone::script(std::vector<Behaviour> behaviours) {
    // Appends after any behaviours still unused.
    state_->record([&] { state_->scripted.insert(state_->scripted.end(), behaviours.begin(), behaviours.end()); });
}

void SimulatedPhone::scriptFile(const std::string& name, Behaviour behaviour) {
    state_->record([&] { state_->scriptedFiles[name].push_back(behaviour); });
}

std::size_t SimulatedPhone::acceptedConnections() const {
    std::lock_guard guard(state_->lock);
    return state_->accepted;
}

std::size_t SimulatedPhone::finishedConnections() const {
    std::lock_guard guard(state_->lock);
    return state_->finished;
}

bool SimulatedPhone::waitForFinishedConnections(std::size_t count, std::chrono::milliseconds within) const {
    std::unique_lock guard(state_->lock);
    return state_->changed.wait_for(guard, within, [&] { return state_->finished >= count; });
}

bool SimulatedPhone::waitUntilIdle() const {
    std::unique_lock guard(state_->lock);
    // Counts only connections already accepted; one still waiting in the backlog is not counted.
    return state_->changed.wait_for(guard, waitLimit, [&] { return state_->finished >= state_->accepted; });
}

// reached is called without the lock, since it may call accessors that take the lock themselves.
bool SimulatedPhone::waitUntil(const std::function<bool()>& reached) const {
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    while (!reached()) {
        std::unique_lock guard(state_->lock);
        // A change noted between the look and this wait is seen at the next look, a moment later.
        state_->changed.wait_for(guard, std::chrono::milliseconds(10));
        // At the deadline, reached gets one last look.
        if (std::chrono::steady_clock::now() >= deadline) return reached();
    }
    return true;
}

std::vector<transport::FileOffer> SimulatedPhone::offers() const {
    std::lock_guard guard(state_->lock);
    return state_->offers;
}

Bytes SimulatedPhone::fileBytes(const std::string& transferId) const {
    std::lock_guard guard(state_->lock);
    auto found = state_->copies.find(transferId);
    // An unknown transfer, or a phone that discards bytes, gives an empty result.
    return found == state_->copies.end() ? Bytes{} : found->second.bytes;
}

std::int64_t SimulatedPhone::fileByteCount() const {
    std::lock_guard guard(state_->lock);
    return state_->fileByteCount;
}

std::vector<std::string> SimulatedPhone::doneTransfers() const {
    std::lock_guard guard(state_->lock);
    return state_->done;
}

std::vector<std::string> SimulatedPhone::doneArrived() const {
    std::lock_guard guard(state_->lock);
    return state_->doneArrived;
}

std::vector<TransportMessage> SimulatedPhone::messages() const {
    std::lock_guard guard(state_->lock);
    return state_->messages;
}

std::vector<platform::X25519PublicKey> SimulatedPhone::desktopKeys() const {
    std::lock_guard guard(state_->lock);
    return state_->desktopKeys;
}

std::vector<std::string> SimulatedPhone::errors() const {
    std::lock_guard guard(state_->lock);
    return state_->errors;
}

std::size_t SimulatedPhone::turnedAway() const {
    std::lock_guard guard(state_->lock);
    return state_->turnedAway;
}

}  // namespace fernlatch::testing
