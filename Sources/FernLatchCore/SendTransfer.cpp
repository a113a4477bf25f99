#include "FernLatchCore/SendTransfer.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <variant>

#include "FernLatchCore/FrameBuffer.h"
#include "FernLatchCore/PhoneDialer.h"
#include "FernLatchCore/TransferPipeline.h"
#include "Platform/Base64.h"
#include "Platform/Coroutines.h"
#include "Platform/FileDescriptor.h"
#include "Platform/MimeTypes.h"
#include "Platform/Net/TimerDuration.h"
#include "Platform/Overloaded.h"
#include "Platform/SecureFile.h"
#include "Platform/UnicodeText.h"
#include "Platform/WorkerStage.h"

namespace fernlatch {

void SendProgress::onFile(const std::string&, std::int64_t, const std::string&) {}
void SendProgress::onConnected() {}
void SendProgress::onWaking() {}
void SendProgress::onHandshakeComplete() {}
void SendProgress::onProgress(std::int64_t, std::int64_t) {}
void SendProgress::onComplete(const SentFile&) {}

namespace {

using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kEndedBeforeTaking = "the phone ended the connection before it took everything";

std::string errnoText(int error) {
    return std::error_code(error, std::system_category()).message();
}

// The source file while it streams; closed on every way out, errors of closing ignored.
class SourceFile {
public:
    explicit SourceFile(const std::filesystem::path& path) : file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (!file_.isOpen()) throw SendError::fileRead(errnoText(errno));
    }

    void seek(std::int64_t offset) {
        if (::lseek(file_.get(), offset, SEEK_SET) < 0) {
            throw SendError::fileRead("seek to " + std::to_string(offset) + " failed: " + errnoText(errno));
        }
    }

    // Fills `buffer` as far as the file goes and returns the count; less than its size means the end.
    std::size_t read(std::span<std::uint8_t> buffer) {
        const ssize_t count = file_.readFull(buffer);
        if (count < 0) throw SendError::fileRead("read failed: " + errnoText(errno));
        return static_cast<std::size_t>(count);
    }

private:
    platform::FileDescriptor file_;
};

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

// One chunk of the file in a buffer reused for the whole transfer (and kept for the next one): read to
// where a sealed frame holds its bytes and sealed there.
struct SealedChunk {
    FrameBuffer buffer;
    std::span<std::uint8_t> frame;
    std::size_t count = 0;                  // file bytes it holds; none at the end of the file
    std::optional<FileFrameSlot> unsealed;  // its place in the stream, while the connection has to seal it

    SealedChunk() {
        buffer.bytes().resize(kSendChunkBytes + TransportFramer::sealedOverhead);
        frame = buffer.bytes();
    }

    std::span<std::uint8_t> sealed() const { return frame.first(count + TransportFramer::sealedOverhead); }

    // The frame as it goes out; sealed here when it is still unsealed.
    std::span<std::uint8_t> seal() {
        if (const auto slot = std::exchange(unsealed, std::nullopt)) slot->sealInPlace(sealed());
        return sealed();
    }
};

// The placing stage of the sender's pipeline (TransferPipeline.h): reads the file's chunks in order, each
// into the next buffer handed over, takes each its place and seals its share of them. After the end of
// the file it reads no more, so a file that grows meanwhile puts no frame behind the ones the phone is
// sent.
class ChunkReader {
public:
    ChunkReader(const std::filesystem::path& path, std::int64_t offset, TransportFramer& framer)
        : source_(path), places_(framer, PipelineDirection::sending) {
        if (offset > 0) source_.seek(offset);
    }

    void operator()(SealedChunk* chunk) {
        chunk->count =
            ended_ ? 0 : source_.read(chunk->frame.subspan(TransportFramer::fileBytesOffset, kSendChunkBytes));
        ended_ = chunk->count < kSendChunkBytes;
        if (chunk->count == 0) return;
        const FramePlace place = places_.take();
        chunk->unsealed = place.slot;
        if (place.stage == PipelineStage::placing) chunk->seal();
    }

private:
    SourceFile source_;
    StreamPlaces places_;
    bool ended_ = false;
};

// The delivering stage of the sender's pipeline: sends the chunks in the order the reader gives them back,
// sealing first what it left to the connection, and hands each buffer back to be read into again. Returns
// how many file bytes this connection carried.
asio::awaitable<std::int64_t> sendChunks(SecureChannel& channel, platform::WorkerStage<SealedChunk*>& reader,
                                         std::array<SealedChunk, kChunksInFlight>& chunks, std::int64_t offset,
                                         std::int64_t size, const std::function<bool()>& cancel,
                                         SendProgress& progress) {
    for (SealedChunk& chunk : chunks) reader.hand(&chunk);
    std::int64_t sent = 0;
    for (;;) {
        if (cancel && cancel()) throw SendError::cancelled();
        SealedChunk* ready = co_await reader.take();
        if (ready->count == 0) break;
        co_await channel.wire().sendLengthPrefixed(ready->seal());
        sent += static_cast<std::int64_t>(ready->count);
        progress.onProgress(offset + sent, size);
        reader.hand(ready);
    }
    co_return sent;
}

// Streams the file from `offset` and returns how many bytes this connection carried. A worker reads
// and seals chunks ahead while the connection writes earlier ones.
asio::awaitable<std::int64_t> streamFile(SecureChannel& channel, const std::filesystem::path& path, std::int64_t offset,
                                         std::int64_t size, const std::function<bool()>& cancel,
                                         SendProgress& progress) {
    ChunkReader read(path, offset, channel.framer());
    progress.onProgress(offset, size);
    std::array<SealedChunk, kChunksInFlight> chunks;
    platform::WorkerStage<SealedChunk*> reader([&read](SealedChunk*& chunk) { read(chunk); }, kChunksInFlight);
    co_return co_await reader.run(sendChunks(channel, reader, chunks, offset, size, cancel, progress));
}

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

// Bytes this side wrote that the phone has not acknowledged, our end-of-stream mark counting as one.
int unacknowledgedBytes(asio::ip::tcp::socket& socket) {
    int count = 0;
    if (::ioctl(socket.native_handle(), SIOCOUTQ, &count) != 0) return 0;
    return count;
}

}  // namespace

asio::awaitable<void> awaitPhoneEnd(SecureChannel& channel, std::chrono::steady_clock::time_point deadline,
                                    const std::function<void(const DecodedFrame&)>& onFrame) {
    WireConnection& wire = channel.wire();
    std::error_code shutdownError;
    // A socket the phone has reset already fails here; the read below reports how.
    wire.socket().shutdown(asio::socket_base::shutdown_send, shutdownError);
    wire.deadline = deadline;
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
    // acknowledge by its end, it never read. One unacknowledged byte is our own end of stream, which may
    // cross the phone's.
    if (unacknowledgedBytes(wire.socket()) > 1) throw SendError::channel(kEndedBeforeTaking);
}

namespace {

// A pause that is not a finite, non-negative number of seconds would spin or never end.
void checkRetryInterval(std::chrono::duration<double> interval) {
    if (std::isfinite(interval.count()) && interval.count() >= 0) return;
    std::ostringstream text;
    text << "invalid retry interval " << interval.count();
    throw SendError::network(text.str());
}

std::int64_t fileSize(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) throw SendError::fileRead(error.message());
    return static_cast<std::int64_t>(size);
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

// From the connect to the phone's end of the connection; the result's duration runs from just before the
// file is opened until the phone took it.
asio::awaitable<SentFile> deliver(const JournaledFile& file, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                  Bytes prologue, const SendTimings& timings, const std::function<bool()>& cancel,
                                  SendProgress& progress, SendTurns* turns, FcmWake::Settings wake) {
    const JournalFile& identity = file.identity;
    // A file entered with others may have gone since; it is not offered.
    if (std::error_code ignored; !std::filesystem::exists(file.path, ignored)) {
        throw SendError::fileMissing(file.path.string());
    }
    progress.onFile(identity.name, identity.size, identity.mime);
    Bytes peerKey = decodePeerKey(peer);
    OfferTurn turn(turns);

    const PhoneDialer dialer({
        .warmConnectTimeout = timings.warmConnectTimeout,
        .afterWake = PhoneDialer::RetryWithin{.window = timings.postWakeConnectTimeout,
                                              .attemptTimeout = timings.postWakeAttemptTimeout,
                                              .retryInterval = timings.postWakeRetryInterval},
        .onWaking = [&progress] { progress.onWaking(); },
        .wake = std::move(wake),
    });
    WireConnection wire(co_await dialer.reach(peer));
    progress.onConnected();
    SecureChannel channel =
        co_await initiateSecureChannel(wire, std::move(staticKey), std::move(prologue), std::move(peerKey));
    progress.onHandshakeComplete();

    const TransportMessage offer = transport::FileOffer{identity.name, identity.size, identity.mime, file.transferId};
    co_await turn.await();
    co_await channel.send(offer);
    turn.taken();
    const std::int64_t offset = acceptedOffset(co_await channel.receive(), file.transferId, identity.size);

    const auto start = Clock::now();
    const std::int64_t sent = co_await streamFile(channel, file.path, offset, identity.size, cancel, progress);
    const TransportMessage done = transport::Done{};
    co_await channel.send(done);
    co_await awaitPhoneEnd(channel, Clock::now() + platform::timerDuration(timings.phoneEndTimeout));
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
// SendError `channel` with their text.
asio::awaitable<SentFile> inSendersWords(asio::awaitable<SentFile> send) {
    try {
        co_return co_await std::move(send);
    } catch (const SendError&) {
        throw;
    } catch (const Error& error) {
        throw SendError::channel(error.what());
    }
}

asio::awaitable<SentFile> sendFile(std::filesystem::path file, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                   InFlightJournal journal, Bytes prologue, SendTimings timings,
                                   std::function<bool()> cancel, std::shared_ptr<SendProgress> progress,
                                   FcmWake::Settings wake) {
    checkRetryInterval(timings.postWakeRetryInterval);
    if (!progress) progress = std::make_shared<SendProgress>();
    JournaledFile entry{.path = std::move(file), .identity = {}, .transferId = {}};
    const auto enterInJournal = [&] {
        entry.identity = identifyFile(entry.path);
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
                                        Bytes prologue, SendTimings timings, std::function<bool()> cancel,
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

JournalFile identifyFile(const std::filesystem::path& file) {
    std::error_code existsError;
    if (!std::filesystem::exists(file, existsError)) throw SendError::fileMissing(file.string());
    // Linux names are bytes; the offer and the journal take them as UTF-8, ill-formed parts replaced.
    JournalFile identity{.name = platform::utf8Lossy(file.filename().string()),
                         .size = fileSize(file),
                         .mime = platform::mimeTypeForPath(file),
                         .fingerprint = {}};
    try {
        identity.fingerprint = FileFingerprint::compute(file);
    } catch (const platform::FileError&) {
        // A file whose start cannot be read is still offered, under a key without a fingerprint.
    }
    return identity;
}

asio::awaitable<SentFile> sendOneFile(std::filesystem::path file, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                      InFlightJournal journal, Bytes prologue, SendTimings timings,
                                      std::function<bool()> cancel, std::shared_ptr<SendProgress> progress,
                                      FcmWake::Settings wake) {
    co_return co_await inSendersWords(sendFile(std::move(file), std::move(peer), std::move(staticKey),
                                               std::move(journal), std::move(prologue), timings, std::move(cancel),
                                               std::move(progress), std::move(wake)));
}

asio::awaitable<SentFile> sendJournaledFile(JournaledFile file, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                            Bytes prologue, SendTimings timings, std::function<bool()> cancel,
                                            std::shared_ptr<SendProgress> progress, SendTurns* turns,
                                            FcmWake::Settings wake) {
    co_return co_await inSendersWords(sendJournaled(std::move(file), std::move(peer), std::move(staticKey),
                                                    std::move(prologue), timings, std::move(cancel),
                                                    std::move(progress), turns, std::move(wake)));
}

}  // namespace fernlatch
