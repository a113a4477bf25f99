#include "FernLatchCore/SendTransfer.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "FernLatchCore/FrameBuffer.h"
#include "FernLatchCore/PhoneConnections.h"
#include "FernLatchCore/PhoneDialer.h"
#include "FernLatchCore/TransferPipeline.h"
#include "Platform/Base64.h"
#include "Platform/Coroutines.h"
#include "Platform/FileDescriptor.h"
#include "Platform/MimeTypes.h"
#include "Platform/Net/PeerAnswers.h"
#include "Platform/Net/Tcp.h"
#include "Platform/Net/TimerDuration.h"
#include "Platform/Overloaded.h"
#include "Platform/UnicodeText.h"
#include "Platform/WorkerStage.h"

namespace fernlatch {

void SendProgress::onFile(const std::string&, std::int64_t, const std::string&) {}
void SendProgress::onConnected() {}
void SendProgress::onWaking() {}
void SendProgress::onHandshakeComplete() {}
void SendProgress::onProgress(std::int64_t, std::int64_t) {}
void SendProgress::onAllSent() {}
void SendProgress::onComplete(const SentFile&) {}

namespace {

using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kEndedBeforeTaking = "the phone ended the connection before it took everything";

std::string errnoText(int error) {
    return std::error_code(error, std::system_category()).message();
}

constexpr std::string_view kNotRegular = "not a regular file";

// When a file was last modified, as stat gives it.
std::chrono::nanoseconds modifiedAt(const struct stat& status) {
    return std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
}

// The status of `path` opened for reading when it is a regular file, as its name in `folder` when one is
// given: never through a symbolic link in its place, and without waiting on a FIFO. SendError `fileMissing`
// when there is nothing, `fileRead` for the rest.
platform::FileDescriptor openRegular(const std::filesystem::path& path, const platform::Folder* folder,
                                     struct stat& status) {
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    platform::FileDescriptor file = folder != nullptr ? folder->openEntry(path.filename().string(), flags)
                                                      : platform::FileDescriptor(::open(path.c_str(), flags));
    if (!file.isOpen()) {
        if (errno == ENOENT) throw SendError::fileMissing(path.string());
        throw SendError::fileRead(errno == ELOOP ? std::string(kNotRegular) : errnoText(errno));
    }
    if (::fstat(file.get(), &status) != 0) throw SendError::fileRead(errnoText(errno));
    if (S_ISDIR(status.st_mode)) throw SendError::fileRead(errnoText(EISDIR));
    if (!S_ISREG(status.st_mode)) throw SendError::fileRead(kNotRegular);
    return file;
}

// SendError `fileChanged` unless `status` is what `file` was offered with.
void checkAsOffered(const JournaledFile& file, const struct stat& status) {
    if (status.st_size != file.identity.size || modifiedAt(status) != file.modified) {
        throw SendError::fileChanged(file.path.string());
    }
}

// The file to send opened for reading, as openRegular, while it is still as it was offered. Blocking.
platform::FileDescriptor openOffered(const JournaledFile& file) {
    struct stat status {};
    platform::FileDescriptor source = openRegular(file.path, file.folder.get(), status);
    checkAsOffered(file, status);
    return source;
}

// The phone's answer to an offer, for the text of an unexpected one; a message is named by its type
// only, so that no content of it reaches an error text.
std::string describe(const DecodedFrame& frame) {
    if (const auto* message = std::get_if<TransportMessage>(&frame)) {
        return "JSON message " + std::string(transportMessageType(*message));
    }
    return "binary frame of " + std::to_string(std::get<Bytes>(frame).size()) + " bytes";
}

// Checks the phone's answer to the offer and returns the offset to stream from. Every answer but these
// three is unexpected, a message kind added later included.
std::int64_t acceptedOffset(const DecodedFrame& answer, const std::string& transferId, std::int64_t size) {
    const auto* message = std::get_if<TransportMessage>(&answer);
    if (message == nullptr) throw SendError::unexpectedFrame("expected Resume, got " + describe(answer));
    const auto handlers = overloaded{
        [](const transport::Unpair&) -> std::int64_t { throw SendError::peerRemoved(); },
        [](const transport::Decline&) -> std::int64_t { throw SendError::declined(); },
        [&](const transport::Resume& resume) -> std::int64_t {
            if (resume.transfer_id != transferId) {
                throw SendError::malformedResume("transfer_id mismatch (got " + resume.transfer_id + ", want " +
                                                 transferId + ")");
            }
            if (resume.accepted_offset < 0 || resume.accepted_offset > size) {
                throw SendError::malformedResume("accepted_offset out of range: " +
                                                 std::to_string(resume.accepted_offset) + "/" + std::to_string(size));
            }
            return resume.accepted_offset;
        },
        [&](const auto&) -> std::int64_t {
            throw SendError::unexpectedFrame("expected Resume, got " + describe(answer));
        },
    };
    return std::visit(handlers, *message);
}

// One chunk of the file in a buffer kept for the next transfer: read to where a sealed frame holds its
// bytes and sealed there.
struct SealedChunk {
    FrameBuffer buffer;
    std::span<std::uint8_t> frame;
    std::int64_t at = 0;                    // where its bytes start in the file
    std::size_t count = 0;                  // how many file bytes it holds
    std::optional<FileFrameSlot> unsealed;  // its place in the stream, while it is not sealed
    bool sealedByReader = false;            // its place is the reader's to seal

    SealedChunk() {
        buffer.bytes().resize(kSendChunkBytes + TransportFramer::sealedOverhead);
        frame = buffer.bytes();
    }

    std::span<std::uint8_t> fileBytes() const { return frame.subspan(TransportFramer::fileBytesOffset, count); }
    std::span<std::uint8_t> sealed() const { return frame.first(count + TransportFramer::sealedOverhead); }

    // The frame as it goes out; sealed here when it is still unsealed.
    std::span<std::uint8_t> seal() {
        if (const auto slot = std::exchange(unsealed, std::nullopt)) slot->sealInPlace(sealed());
        return sealed();
    }
};

// A chunk handed to the reader, or none: the last look at the file before Done.
using ReaderItem = std::unique_ptr<SealedChunk>;

// The reading stage of the sender's pipeline (TransferPipeline.h), on the workers: reads each chunk handed
// over, exactly as many bytes as it is given from where it is given, and seals it there when its place is
// the reader's to seal. The last look finds the file as it was offered. The reader owns the source and the
// chunks it holds, and knows nothing of the connection: a read on a disk that stopped answering may be left
// to end on its own.
class SourceReader {
public:
    SourceReader(platform::FileDescriptor source, JournaledFile file)
        : source_(std::move(source)), file_(std::move(file)) {}

    void operator()(ReaderItem& chunk) {
        if (!chunk) {
            lookAgain();
            return;
        }
        const ssize_t count = source_.readFullAt(chunk->fileBytes(), chunk->at);
        if (count < 0) throw SendError::fileRead("read failed: " + errnoText(errno));
        // Shorter than its offer: the file was cut meanwhile.
        if (static_cast<std::size_t>(count) < chunk->count) throw SendError::fileChanged(file_.path.string());
        if (chunk->sealedByReader) chunk->seal();
    }

private:
    void lookAgain() {
        struct stat status {};
        if (::fstat(source_.get(), &status) != 0) throw SendError::fileRead(errnoText(errno));
        checkAsOffered(file_, status);
    }

    platform::FileDescriptor source_;
    const JournaledFile file_;
};

}  // namespace

Bytes decodePeerKey(const PeerRecord& peer) {
    auto key = platform::base64Decode(peer.peer_pubkey);
    if (!key) throw SendError::unauthorizedPeer();
    return std::move(*key);
}

asio::awaitable<SecureChannel> initiateSecureChannel(WireConnection& wire, platform::X25519PrivateKey staticKey,
                                                     Bytes prologue, Bytes expectedKey) {
    co_return co_await platform::translateFailure<SecureChannelError>(
        SecureChannel::initiate(wire, std::move(staticKey), std::move(prologue), std::move(expectedKey)),
        &SendError::from);
}

namespace {

// Whether the phone acknowledged all this side wrote: one unacknowledged byte is our own end of stream,
// which may cross the phone's.
bool allAcknowledged(const platform::TcpSendState& state) {
    return state.unacknowledged <= 1;
}

void endWriting(WireConnection& wire) {
    std::error_code ignored;
    // A socket the phone has reset already fails here; the read after it reports how.
    wire.socket().shutdown(asio::socket_base::shutdown_send, ignored);
}

// Reads until the phone ends the connection, as awaitPhoneEnd.
asio::awaitable<void> readUntilEnd(SecureChannel& channel, const std::function<void(const DecodedFrame&)>& onFrame) {
    try {
        for (;;) {
            const DecodedFrame frame = co_await channel.receive();
            if (onFrame) onFrame(frame);
        }
    } catch (const WireConnectionError& error) {
        if (error.errorCase() != WireConnectionErrorCase::eof) throw;
    }
    // The phone's end of stream acknowledges all it received before it closed. A phone that closed before
    // our last bytes reached it sent an orderly end too, and will reset when they arrive: what it did not
    // acknowledge by its end, it never read.
    const auto state = platform::tcpSendState(channel.wire().socket().native_handle());
    if (state && !allAcknowledged(*state)) throw SendError::channel(kEndedBeforeTaking);
}

// How the phone's end came: null for an orderly one, else its failure.
asio::awaitable<std::exception_ptr> endOf(SecureChannel& channel) {
    try {
        co_await readUntilEnd(channel, {});
    } catch (...) {
        co_return std::current_exception();
    }
    co_return nullptr;
}

// How long a phone that holds all our bytes may take to end the connection: the wait for its end, the time
// the slowest phone takes to land a file of `size`, and the time this phone, at the pace it took the
// `streamed` bytes in `streaming`, takes to write the last chunk it read, which its app may still be writing.
Clock::duration landingLimit(const SendTimings& timings, std::int64_t size, std::int64_t streamed,
                             Clock::duration streaming) {
    const double lastChunk = streamed > 0 ? std::min(1.0, static_cast<double>(kSendChunkBytes) / streamed) : 0.0;
    return platform::timerDuration(timings.phoneEndTimeout + Seconds(static_cast<double>(size) / kSlowestLanding) +
                                   lastChunk * Seconds(streaming));
}

// The phone's limits while it has not ended the connection after Done (see the top of SendTransfer.h): why
// it failed once it passed one. Ends with nothing when the wait is cancelled, which the phone's end does.
asio::awaitable<std::exception_ptr> phoneLimits(WireConnection& wire, Clock::duration landing,
                                                const SendTimings& timings) {
    const int fd = wire.socket().native_handle();
    const Clock::duration silence = platform::timerDuration(timings.stallTimeout);
    const Clock::duration pause = platform::timerDuration(timings.pauseTimeout);
    // Where our bytes are all acknowledged, only keep-alive probes give the phone's TCP something to answer.
    const int probeSeconds = std::max(1, static_cast<int>(timings.stallTimeout.count() / 3));
    try {
        platform::setKeepAlive(wire.socket(), probeSeconds, probeSeconds, 3);
    } catch (const platform::NetError&) {
        // A socket that cannot take the option is gone already: the read reports how.
    }
    platform::PeerAnswers peer(fd, silence);
    platform::Timer look(co_await asio::this_coro::executor);
    // When the phone last took more of our bytes: from then on it pauses, or, once it holds them all, lands.
    Clock::time_point tookAt = Clock::now();
    const auto failed = [](const WireConnectionError& error) {
        return std::make_exception_ptr(SendError::channel(error.what()));
    };
    for (;;) {
        look.expires_after(platform::PeerAnswers::lookInterval(silence));
        if (const auto [cancelled] = co_await look.async_wait(); cancelled) co_return nullptr;
        const Clock::time_point now = Clock::now();
        switch (peer.look(fd)) {
        case platform::PeerAnswers::Verdict::silent:
            co_return failed(WireConnectionError::silent());
        case platform::PeerAnswers::Verdict::progressing:
            tookAt = now;
            continue;
        case platform::PeerAnswers::Verdict::pausing:
            break;
        }
        const auto state = platform::tcpSendState(fd);
        const bool holdsAll = state && allAcknowledged(*state);
        if (now - tookAt >= (holdsAll ? landing : pause)) {
            co_return failed(holdsAll ? WireConnectionError::deadline() : WireConnectionError::stalled());
        }
    }
}

// Ends this side's writing and waits for the phone's end of the connection after Done, within the phone's
// limits (`landing` once it holds all our bytes): SendError `channel` with the wire's text when it passed one
// ("… took too long" while it lands, "… stopped taking bytes" while it pauses, "… stopped answering" once its
// TCP answers nothing), else as awaitPhoneEnd.
asio::awaitable<void> awaitPhoneTook(SecureChannel& channel, Clock::duration landing, const SendTimings& timings) {
    using namespace asio::experimental::awaitable_operators;
    endWriting(channel.wire());
    const auto first = co_await (endOf(channel) || phoneLimits(channel.wire(), landing, timings));
    const std::exception_ptr failure = first.index() == 0 ? std::get<0>(first) : std::get<1>(first);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

asio::awaitable<void> awaitPhoneEnd(SecureChannel& channel, std::chrono::steady_clock::time_point deadline,
                                    const std::function<void(const DecodedFrame&)>& onFrame) {
    endWriting(channel.wire());
    channel.wire().deadline = deadline;
    co_await readUntilEnd(channel, onFrame);
}

namespace {

// A pause that is not a finite, non-negative number of seconds would spin or never end.
void checkRetryInterval(std::chrono::duration<double> interval) {
    if (std::isfinite(interval.count()) && interval.count() >= 0) return;
    std::ostringstream text;
    text << "invalid retry interval " << interval.count();
    throw SendError::network(text.str());
}

void stopIfCancelled(const SendCancel* cancel) {
    if (cancel != nullptr && cancel->cancelled()) throw SendError::cancelled();
}

// Holds this file's offer back while a caller's turns say so, and tells them when it was offered.
class OfferTurn {
public:
    explicit OfferTurn(SendTurns* turns) : turns_(turns) {}

    asio::awaitable<void> await() {
        if (turns_ != nullptr) co_await turns_->awaitOfferTurn();
    }
    void taken() {
        if (turns_ != nullptr) turns_->offered();
    }

private:
    SendTurns* const turns_;
};

// The steps of one file's send, from the opening of the file to the phone's end of the connection, each
// waiting on the phone or on the file's disk no longer than its limit and no longer than a cancel.
class Delivery {
public:
    Delivery(const JournaledFile& file, const SendTimings& timings, const std::shared_ptr<SendCancel>& cancel,
             SendProgress& progress)
        : file_(file), timings_(timings), cancel_(cancel), progress_(progress) {}

    // The file opened on a worker, as it was offered.
    asio::awaitable<platform::FileDescriptor> open() {
        const auto open = [file = file_] { return openOffered(file); };
        co_return co_await fromDisk(platform::onWorkerBefore(open, diskDeadline()));
    }

    // A connection to the phone, waking it when it sleeps; closed at once on a cancel from here on.
    asio::awaitable<void> connect(const PeerRecord& peer, FcmWake::Settings wake) {
        const PhoneDialer dialer({
            .warmConnectTimeout = timings_.warmConnectTimeout,
            .afterWake = PhoneDialer::RetryWithin{.window = timings_.postWakeConnectTimeout,
                                                  .attemptTimeout = timings_.postWakeAttemptTimeout,
                                                  .retryInterval = timings_.postWakeRetryInterval},
            // An attempt that timed out gets a second.
            .whileTaking = PhoneDialer::RetryWithin{.window = 2 * timings_.handshakeTimeout,
                                                    .attemptTimeout = timings_.handshakeTimeout,
                                                    .retryInterval = timings_.postWakeRetryInterval},
            .onWaking = [this] { progress_.onWaking(); },
            .wake = std::move(wake),
        });
        phone_ = peer.peer_pubkey;
        wire_ = std::make_shared<WireConnection>(co_await untilCancelled(dialer.reach(peer), cancel_));
        if (cancel_) closing_ = cancel_->onCancel(closerOf(wire_));
        wire_->stallTimeout = timings_.stallTimeout;
        wire_->pauseTimeout = timings_.pauseTimeout;
        platform::limitUnsentBytes(wire_->socket(), kSendUnsentBytes);
        progress_.onConnected();
    }

    // The handshake, which the phone must answer within handshakeTimeout.
    asio::awaitable<SecureChannel> secure(platform::X25519PrivateKey staticKey, Bytes prologue, Bytes peerKey) {
        wire_->deadline = Clock::now() + platform::timerDuration(timings_.handshakeTimeout);
        std::optional<SecureChannel> channel;
        try {
            channel.emplace(
                co_await initiateSecureChannel(*wire_, std::move(staticKey), std::move(prologue), std::move(peerKey)));
        } catch (const SendError& error) {
            // The wire's deadline ended a handshake message: the phone did not answer in time.
            if (error.errorCase() != SendErrorCase::noiseHandshakeFailed ||
                !std::string_view(error.what()).ends_with(WireConnectionError::deadline().what())) {
                throw;
            }
        }
        if (!channel) throw SendError::unanswered("to the handshake");
        wire_->deadline.reset();
        connected_ = PhoneConnections::shared().connected(phone_);
        progress_.onHandshakeComplete();
        co_return std::move(*channel);
    }

    // Offers the file in its turn and gives the offset the phone accepts, answered within answerTimeout.
    asio::awaitable<std::int64_t> offer(SecureChannel& channel, OfferTurn& turn) {
        const JournalFile& identity = file_.identity;
        const TransportMessage offer =
            transport::FileOffer{identity.name, identity.size, identity.mime, file_.transferId};
        co_await turn.await();
        co_await channel.send(offer);
        turn.taken();
        wire_->deadline = Clock::now() + platform::timerDuration(timings_.answerTimeout);
        std::optional<DecodedFrame> answer;
        try {
            answer.emplace(co_await channel.receive());
        } catch (const WireConnectionError& error) {
            if (error.errorCase() != WireConnectionErrorCase::deadline) throw;
        }
        if (!answer) throw SendError::unanswered("to the offer");
        wire_->deadline.reset();
        co_return acceptedOffset(*answer, file_.transferId, identity.size);
    }

    // Streams the file from `offset` to its offered size and returns how many bytes this connection carried:
    // the reader (SourceReader) reads and seals chunks ahead on the workers while the connection sends earlier
    // ones, each taking its place in the stream as it is handed over, so that every place taken is sent. Once
    // every byte is on its way, the reader looks at the file once more.
    asio::awaitable<std::int64_t> stream(SecureChannel& channel, platform::FileDescriptor source, std::int64_t offset) {
        const std::int64_t size = file_.identity.size;
        auto read = std::make_shared<SourceReader>(std::move(source), file_);
        platform::WorkerStage<ReaderItem> reader([read](ReaderItem& chunk) { (*read)(chunk); }, kChunksInFlight,
                                                 platform::WorkerPool::Lane::general, platform::StepOwnership::owns);
        StreamPlaces places(channel.framer(), PipelineDirection::sending);
        std::int64_t handed = offset;
        const auto handNext = [&](ReaderItem chunk) {
            chunk->at = handed;
            chunk->count = static_cast<std::size_t>(std::min<std::int64_t>(kSendChunkBytes, size - handed));
            handed += static_cast<std::int64_t>(chunk->count);
            const FramePlace place = places.take();
            chunk->unsealed = place.slot;
            chunk->sealedByReader = place.stage == PipelineStage::placing;
            reader.hand(std::move(chunk));
        };
        progress_.onProgress(offset, size);
        for (std::size_t i = 0; i < kChunksInFlight && handed < size; ++i) handNext(std::make_unique<SealedChunk>());
        std::int64_t sent = 0;
        while (reader.outstanding() > 0) {
            stopIfCancelled(cancel_.get());
            ReaderItem chunk = co_await fromDisk(reader.takeBefore(diskDeadline()));
            co_await channel.wire().sendLengthPrefixed(chunk->seal());
            sent += static_cast<std::int64_t>(chunk->count);
            progress_.onProgress(offset + sent, size);
            if (handed < size) handNext(std::move(chunk));
        }
        reader.hand(nullptr);
        co_await fromDisk(reader.takeBefore(diskDeadline()));
        co_return sent;
    }

    // Done, once the phone is still there to read it, then the phone's end of the connection; the phone took
    // the `streamed` bytes of the file since `start`.
    asio::awaitable<void> finish(SecureChannel& channel, std::int64_t streamed, Clock::time_point start) {
        // A phone ends its side only once it has read Done: an end already here is a phone that stopped
        // taking the file, whatever our kernel says it acknowledged.
        if (platform::connectionEnded(wire_->socket().native_handle())) {
            throw SendError::channel(kEndedBeforeTaking);
        }
        // The cancel's grace holds from before Done leaves: a phone may read it and land the file before this
        // coroutine hears that the send ended.
        if (cancel_) closing_ = cancel_->onCancel(closerAfterGrace());
        const TransportMessage done = transport::Done{};
        co_await channel.send(done);
        progress_.onAllSent();
        const Clock::duration landing = landingLimit(timings_, file_.identity.size, streamed, Clock::now() - start);
        co_await awaitPhoneTook(channel, landing, timings_);
    }

private:
    // Closes the connection on a cancel once the cancel's grace has passed: the phone's end may come meanwhile.
    std::function<void()> closerAfterGrace() const {
        return [close = closerOf(wire_), executor = wire_->socket().get_executor(),
                cancel = std::weak_ptr<SendCancel>(cancel_)] {
            const auto owner = cancel.lock();
            const Seconds grace = owner ? owner->grace() : Seconds::zero();
            if (!(grace > Seconds::zero())) return close();
            asio::post(executor, [executor, close, grace] {
                auto timer = std::make_shared<platform::Timer>(executor);
                timer->expires_after(platform::timerDuration(grace));
                timer->async_wait([timer, close](std::error_code) { close(); });
            });
        };
    }

    std::chrono::steady_clock::time_point diskDeadline() const {
        return Clock::now() + platform::timerDuration(timings_.readTimeout);
    }

    // A step on the file's disk, which fails the send with `fileStalled` when it gives nothing by its
    // deadline; a cancel ends the wait at once.
    template <class T>
    asio::awaitable<T> fromDisk(asio::awaitable<std::optional<T>> step) {
        std::optional<T> done = co_await untilCancelled(std::move(step), cancel_);
        if (!done) throw SendError::fileStalled(file_.path.string());
        co_return std::move(*done);
    }

    const JournaledFile& file_;
    const SendTimings& timings_;
    const std::shared_ptr<SendCancel>& cancel_;
    SendProgress& progress_;
    std::string phone_;
    // Goes once the connection has closed: a message waiting for a free connection then finds one.
    PhoneConnections::Mark connected_;
    std::shared_ptr<WireConnection> wire_;
    SendCancel::Registration closing_;
};

// From the file's open to the phone's end of the connection; the result's duration runs from the phone's
// answer to the offer until the phone took the file.
asio::awaitable<SentFile> deliver(const JournaledFile& file, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                  Bytes prologue, const SendTimings& timings, const std::shared_ptr<SendCancel>& cancel,
                                  SendProgress& progress, SendTurns* turns, FcmWake::Settings wake) {
    const JournalFile& identity = file.identity;
    Delivery delivery(file, timings, cancel, progress);
    // A file entered with others may have gone or changed since; it is not offered.
    platform::FileDescriptor source = co_await delivery.open();
    stopIfCancelled(cancel.get());
    progress.onFile(identity.name, identity.size, identity.mime);
    Bytes peerKey = decodePeerKey(peer);
    OfferTurn turn(turns);

    co_await delivery.connect(peer, std::move(wake));
    SecureChannel channel = co_await delivery.secure(std::move(staticKey), std::move(prologue), std::move(peerKey));
    const std::int64_t offset = co_await delivery.offer(channel, turn);
    const auto start = Clock::now();
    const std::int64_t sent = co_await delivery.stream(channel, std::move(source), offset);
    co_await delivery.finish(channel, sent, start);
    co_return SentFile{
        .savedPath = file.path.string(),
        .bytesSent = offset + sent,
        .advertisedSize = identity.size,
        .durationSeconds = Seconds(Clock::now() - start).count(),
        .resumedFromOffset = offset,
        .transferId = file.transferId,
    };
}

// The sender's own errors pass; the wire's, the framer's or the ciphers' after the handshake become
// SendError `channel` with their text; any failure of a send that was cancelled is `cancelled`.
asio::awaitable<SentFile> inSendersWords(asio::awaitable<SentFile> send, std::shared_ptr<SendCancel> cancel) {
    std::exception_ptr failure;
    try {
        co_return co_await std::move(send);
    } catch (...) {
        failure = std::current_exception();
    }
    stopIfCancelled(cancel.get());
    try {
        std::rethrow_exception(failure);
    } catch (const SendError&) {
        throw;
    } catch (const Error& error) {
        throw SendError::channel(error.what());
    }
}

asio::awaitable<SentFile> sendFile(std::filesystem::path file, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                   InFlightJournal journal, Bytes prologue, SendTimings timings,
                                   std::shared_ptr<SendCancel> cancel, std::shared_ptr<SendProgress> progress,
                                   FcmWake::Settings wake) {
    checkRetryInterval(timings.postWakeRetryInterval);
    if (!progress) progress = std::make_shared<SendProgress>();
    JournaledFile entry;
    const auto enterInJournal = [&] {
        entry = identifyFile(file);
        entry.transferId = journal.getOrCreate(entry.identity.name, entry.identity.size, entry.identity.mime,
                                               entry.identity.fingerprint);
    };
    co_await platform::onWorker(enterInJournal);
    SentFile result = co_await deliver(entry, std::move(peer), std::move(staticKey), std::move(prologue), timings,
                                       cancel, *progress, nullptr, std::move(wake));
    const auto taken = Clock::now();
    const auto completeInJournal = [&] {
        const JournalFile& identity = entry.identity;
        journal.complete(identity.name, identity.size, identity.mime, identity.fingerprint);
    };
    co_await platform::onWorker(completeInJournal);
    result.durationSeconds += Seconds(Clock::now() - taken).count();
    progress->onComplete(result);
    co_return result;
}

asio::awaitable<SentFile> sendJournaled(JournaledFile file, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                        Bytes prologue, SendTimings timings, std::shared_ptr<SendCancel> cancel,
                                        std::shared_ptr<SendProgress> progress, SendTurns* turns,
                                        FcmWake::Settings wake) {
    checkRetryInterval(timings.postWakeRetryInterval);
    if (!progress) progress = std::make_shared<SendProgress>();
    const SentFile result = co_await deliver(file, std::move(peer), std::move(staticKey), std::move(prologue), timings,
                                             cancel, *progress, turns, std::move(wake));
    progress->onComplete(result);
    co_return result;
}

}  // namespace

JournaledFile identifyFile(const std::filesystem::path& file, std::shared_ptr<const platform::Folder> folder) {
    struct stat status {};
    const platform::FileDescriptor source = openRegular(file, folder.get(), status);
    // Linux names are bytes; the offer and the journal take them as UTF-8, ill-formed parts replaced.
    JournaledFile identified{.path = file,
                             .identity = {.name = platform::utf8Lossy(file.filename().string()),
                                          .size = static_cast<std::int64_t>(status.st_size),
                                          .mime = platform::mimeTypeForPath(file),
                                          .fingerprint = {}},
                             .transferId = {},
                             .modified = modifiedAt(status),
                             .folder = std::move(folder)};
    Bytes start(FileFingerprint::bytes);
    // A file whose start cannot be read is still offered, under a key without a fingerprint.
    if (const ssize_t count = source.readFull(start); count >= 0) {
        start.resize(static_cast<std::size_t>(count));
        identified.identity.fingerprint = FileFingerprint::ofStart(start);
    }
    return identified;
}

asio::awaitable<SentFile> sendOneFile(std::filesystem::path file, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                      InFlightJournal journal, Bytes prologue, SendTimings timings,
                                      std::shared_ptr<SendCancel> cancel, std::shared_ptr<SendProgress> progress,
                                      FcmWake::Settings wake) {
    co_return co_await inSendersWords(
        sendFile(std::move(file), std::move(peer), std::move(staticKey), std::move(journal), std::move(prologue),
                 timings, cancel, std::move(progress), std::move(wake)),
        cancel);
}

asio::awaitable<SentFile> sendJournaledFile(JournaledFile file, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                            Bytes prologue, SendTimings timings, std::shared_ptr<SendCancel> cancel,
                                            std::shared_ptr<SendProgress> progress, SendTurns* turns,
                                            FcmWake::Settings wake) {
    co_return co_await inSendersWords(
        sendJournaled(std::move(file), std::move(peer), std::move(staticKey), std::move(prologue), timings, cancel,
                      std::move(progress), turns, std::move(wake)),
        cancel);
}

}  // namespace fernlatch
