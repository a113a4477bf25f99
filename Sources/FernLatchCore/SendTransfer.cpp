#include "FernLatchCore/SendTransfer.h"

#include "FernLatchCore/NoiseXX.h"
#include "Platform/Base64.h"
#include "Platform/Net/NetError.h"
#include "Platform/Net/Tcp.h"
#include "Platform/Net/TimerDuration.h"
#include "Platform/SecureFile.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

namespace fernlatch {

SendError SendError::fileMissing(std::string_view path) {
    return {Case::fileMissing, "file missing: " + std::string(path)};
}
SendError SendError::fileRead(std::string_view text) {
    return {Case::fileRead, "file read: " + std::string(text)};
}
SendError SendError::network(std::string_view text) {
    return {Case::network, "network: " + std::string(text)};
}
SendError SendError::noiseHandshakeFailed(std::string_view text) {
    return {Case::noiseHandshakeFailed, "noise handshake: " + std::string(text)};
}
SendError SendError::unexpectedFrame(std::string_view text) {
    return {Case::unexpectedFrame, "unexpected frame: " + std::string(text)};
}
SendError SendError::malformedResume(std::string_view text) {
    return {Case::malformedResume, "malformed Resume: " + std::string(text)};
}
SendError SendError::unauthorizedPeer() {
    return {Case::unauthorizedPeer, "remote pubkey \u2260 paired peer"};
}
SendError SendError::cancelled() {
    return {Case::cancelled, "cancelled by user"};
}
SendError SendError::peerRemoved() {
    return {Case::peerRemoved, "the phone removed this Mac. Pair again to send to it."};
}
SendError SendError::declined() {
    return {Case::declined, "the phone declined the file."};
}

void SendProgress::onFile(const std::string&, std::int64_t, const std::string&) {}
void SendProgress::onConnected() {}
void SendProgress::onWaking() {}
void SendProgress::onHandshakeComplete() {}
void SendProgress::onProgress(std::int64_t, std::int64_t) {}
void SendProgress::onComplete(const SentFile&) {}

namespace {

using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;

constexpr Seconds wakePause{0.5};

// An interrupted pause counts as finished, so the result of the wait is ignored.
asio::awaitable<void> pause(Seconds length) {
    asio::steady_timer timer(co_await asio::this_coro::executor, platform::timerDuration(length));
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

std::string errnoText(int error) {
    return std::error_code(error, std::system_category()).message();
}

// The source file while it streams; closed on every way out, errors of closing ignored.
class SourceFile {
public:
    explicit SourceFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) throw SendError::fileRead(errnoText(errno));
    }
    ~SourceFile() { ::close(fd_); }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    void seek(std::int64_t offset) {
        if (::lseek(fd_, offset, SEEK_SET) < 0) {
            throw SendError::fileRead("seek to " + std::to_string(offset) + " failed: " + errnoText(errno));
        }
    }

    // Fills `buffer` as far as the file goes and returns the count; less than its size means the end.
    std::size_t read(std::span<std::uint8_t> buffer) {
        std::size_t filled = 0;
        while (filled < buffer.size()) {
            const ssize_t got = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw SendError::fileRead("read failed: " + errnoText(errno));
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        return filled;
    }

private:
    int fd_;
};

// The phone's answer to an offer, for the text of an unexpected one; a message is named by its type
// only, so that no content of it reaches an error text.
std::string describe(const DecodedFrame& frame) {
    if (const auto* message = std::get_if<TransportMessage>(&frame)) {
        const auto object = nlohmann::json::parse(encodeTransportMessage(*message));
        return "JSON message " + object.at("type").get<std::string>();
    }
    return "binary frame of " + std::to_string(std::get<Bytes>(frame).size()) + " bytes";
}

// Connects after a wake: attempts until the window that starts now has passed.
asio::awaitable<asio::ip::tcp::socket> reconnectAfterWake(const PeerRecord& peer, const SendTimings& timings) {
    const auto deadline = Clock::now() + platform::timerDuration(timings.postWakeConnectTimeout);
    if (Clock::now() >= deadline) throw SendError::network("connect timed out after wake");
    while (true) {
        std::optional<SendError> failure;
        try {
            co_return co_await openConnection(peer.peer_ip, peer.peer_port, timings.postWakeAttemptTimeout);
        } catch (const SendError& error) {
            failure = error;
        }
        co_await pause(timings.postWakeRetryInterval);
        if (Clock::now() >= deadline) throw *failure;
    }
}

asio::awaitable<asio::ip::tcp::socket> connectWakingIfAsleep(const PeerRecord& peer, const SendTimings& timings,
                                                             const FcmWake::Settings& wake, SendProgress& progress) {
    std::optional<SendError> warmFailure;
    try {
        co_return co_await openConnection(peer.peer_ip, peer.peer_port, timings.warmConnectTimeout);
    } catch (const SendError& error) {
        warmFailure = error;
    }
    if (!connectFailureNeedsWake(*warmFailure) || peer.peer_fcm_token.empty()) throw *warmFailure;
    co_await wakePhone(peer.peer_fcm_token, wake, [&progress] { progress.onWaking(); });
    co_return co_await reconnectAfterWake(peer, timings);
}

// Checks the phone's answer to the offer and returns the offset to stream from.
std::int64_t acceptedOffset(const DecodedFrame& answer, const std::string& transferId, std::int64_t size) {
    if (const auto* message = std::get_if<TransportMessage>(&answer)) {
        if (std::holds_alternative<transport::Unpair>(*message)) throw SendError::peerRemoved();
        if (std::holds_alternative<transport::Decline>(*message)) throw SendError::declined();
        if (const auto* resume = std::get_if<transport::Resume>(message)) {
            if (resume->transfer_id != transferId) {
                throw SendError::malformedResume("transfer_id mismatch (got " + resume->transfer_id + ", want " +
                                                 transferId + ")");
            }
            if (resume->accepted_offset < 0 || resume->accepted_offset > size) {
                throw SendError::malformedResume("accepted_offset out of range: " +
                                                 std::to_string(resume->accepted_offset) + "/" + std::to_string(size));
            }
            return resume->accepted_offset;
        }
    }
    throw SendError::unexpectedFrame("expected Resume, got " + describe(answer));
}

// Streams the file from `offset` and returns how many bytes this connection carried.
asio::awaitable<std::int64_t> streamFile(WireConnection& wire, TransportFramer& framer,
                                         const std::filesystem::path& path, std::int64_t offset, std::int64_t size,
                                         const std::function<bool()>& cancel, SendProgress& progress) {
    SourceFile source(path);
    if (offset > 0) source.seek(offset);
    progress.onProgress(offset, size);
    std::int64_t sent = 0;
    Bytes buffer(kSendChunkBytes);
    while (true) {
        if (cancel && cancel()) throw SendError::cancelled();
        const std::size_t count = source.read(buffer);
        if (count == 0) break;
        const Bytes frame = framer.encodeBinary(ByteView(buffer).first(count));
        co_await wire.sendLengthPrefixed(frame);
        sent += static_cast<std::int64_t>(count);
        progress.onProgress(offset + sent, size);
    }
    co_return sent;
}

}  // namespace

asio::awaitable<asio::ip::tcp::socket> openConnection(std::string host, std::int64_t port, Seconds timeout) {
    if (port <= 0 || port > 65535) throw SendError::network(platform::NetError::invalidPort(port).what());
    try {
        co_return co_await platform::connectTcp(std::move(host), static_cast<std::uint16_t>(port), timeout);
    } catch (const platform::NetError& error) {
        throw SendError::network(error.what());
    }
}

bool connectFailureNeedsWake(const SendError& error) {
    if (error.errorCase() != SendErrorCase::network) return false;
    const std::string_view text = error.what();
    return text.find("timed out") != std::string_view::npos || text.find("refused") != std::string_view::npos;
}

Bytes decodePeerKey(const PeerRecord& peer) {
    auto key = platform::base64Decode(peer.peer_pubkey);
    if (!key) throw SendError::unauthorizedPeer();
    return std::move(*key);
}

asio::awaitable<void> wakePhone(std::string token, FcmWake::Settings settings, std::function<void()> accepted) {
    std::optional<SendError> failure;
    try {
        FcmWake client(std::move(settings));
        co_await client.sendWake(std::move(token));
    } catch (const std::exception& error) {
        failure = SendError::network("FCM wake failed: " + std::string(error.what()));
    }
    if (failure) throw *failure;
    if (accepted) accepted();
    co_await pause(wakePause);
}

asio::awaitable<TransportFramer> initiateSecureChannel(WireConnection& wire, platform::X25519PrivateKey staticKey,
                                                       Bytes prologue, Bytes expectedKey) {
    NoiseHandshake handshake(NoiseRole::initiator, staticKey, prologue);
    std::optional<SendError> failure;
    try {
        co_await wire.sendLengthPrefixed(handshake.writeMessage({}));
        handshake.readMessage(co_await wire.receiveLengthPrefixed());
        co_await wire.sendLengthPrefixed(handshake.writeMessage({}));
    } catch (const std::exception& error) {
        failure = SendError::noiseHandshakeFailed(error.what());
    }
    if (failure) throw *failure;
    TransportFramer framer(handshake.finalize());
    if (!constantTimeEquals(framer.session().remoteStaticPublicKey().raw(), expectedKey)) {
        throw SendError::unauthorizedPeer();
    }
    co_return framer;
}

asio::awaitable<SentFile> sendOneFile(std::filesystem::path file, PeerRecord peer, platform::X25519PrivateKey staticKey,
                                      InFlightJournal journal, Bytes prologue, SendTimings timings,
                                      std::function<bool()> cancel, std::shared_ptr<SendProgress> progress,
                                      FcmWake::Settings wake) {
    if (!progress) progress = std::make_shared<SendProgress>();
    std::error_code existsError;
    if (!std::filesystem::exists(file, existsError)) throw SendError::fileMissing(file.string());
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file));
    const std::string name = file.filename().string();
    const std::string mime = mimeTypeForPath(file);
    progress->onFile(name, size, mime);

    std::string fingerprint;
    try {
        fingerprint = FileFingerprint::compute(file);
    } catch (const platform::FileError&) {
        // A file whose start cannot be read is still offered, under a key without a fingerprint.
    }
    const std::string transferId = journal.getOrCreate(name, size, mime, fingerprint);
    Bytes peerKey = decodePeerKey(peer);

    WireConnection wire(co_await connectWakingIfAsleep(peer, timings, wake, *progress));
    progress->onConnected();
    TransportFramer framer =
        co_await initiateSecureChannel(wire, std::move(staticKey), std::move(prologue), std::move(peerKey));
    progress->onHandshakeComplete();

    // Frames are built outside the co_await expressions: g++ 12 destroys converted temporaries there twice.
    const Bytes offer = framer.encodeJSON(transport::FileOffer{name, size, mime, transferId});
    co_await wire.sendLengthPrefixed(offer);
    Bytes answer = co_await wire.receiveLengthPrefixed();
    const std::int64_t offset = acceptedOffset(framer.decode(std::move(answer)), transferId, size);

    const auto start = Clock::now();
    const std::int64_t sent = co_await streamFile(wire, framer, file, offset, size, cancel, *progress);
    const Bytes done = framer.encodeJSON(transport::Done{});
    co_await wire.sendLengthPrefixed(done);
    journal.complete(name, size, mime, fingerprint);
    const SentFile result{file.string(), offset + sent, size, Seconds(Clock::now() - start).count(), offset};
    progress->onComplete(result);
    co_return result;
}

bool constantTimeEquals(ByteView a, ByteView b) noexcept {
    if (a.size() != b.size()) return false;
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

std::string mimeTypeForPath(const std::filesystem::path& file) {
    static const std::map<std::string, std::string, std::less<>> types{
        {"7z", "application/x-7z-compressed"},
        {"aac", "audio/aac"},
        {"apk", "application/vnd.android.package-archive"},
        {"avi", "video/x-msvideo"},
        {"bmp", "image/bmp"},
        {"csv", "text/csv"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"epub", "application/epub+zip"},
        {"flac", "audio/flac"},
        {"gif", "image/gif"},
        {"gz", "application/gzip"},
        {"heic", "image/heic"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"ics", "text/calendar"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"js", "text/javascript"},
        {"json", "application/json"},
        {"m4a", "audio/mp4"},
        {"md", "text/markdown"},
        {"mkv", "video/x-matroska"},
        {"mov", "video/quicktime"},
        {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},
        {"odp", "application/vnd.oasis.opendocument.presentation"},
        {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
        {"odt", "application/vnd.oasis.opendocument.text"},
        {"ogg", "audio/ogg"},
        {"opus", "audio/opus"},
        {"pdf", "application/pdf"},
        {"png", "image/png"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"tar", "application/x-tar"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"txt", "text/plain"},
        {"vcf", "text/vcard"},
        {"wav", "audio/wav"},
        {"webm", "video/webm"},
        {"webp", "image/webp"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"xml", "application/xml"},
        {"zip", "application/zip"},
    };
    // A name that only starts with a dot (".profile") has no extension.
    std::string extension = file.extension().string();
    if (extension.size() > 1) {
        std::transform(extension.begin() + 1, extension.end(), extension.begin() + 1,
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (auto found = types.find(std::string_view(extension).substr(1)); found != types.end()) return found->second;
    }
    return "application/octet-stream";
}

}  // namespace fernlatch
