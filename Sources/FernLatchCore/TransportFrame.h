// The messages of the transfer protocol and the sealed frames that carry them after the handshake.
//
// A sealed frame is one wire-frame body: ChaCha20-Poly1305 over (type byte ‖ content) under the
// sender's transport cipher, where type 1 carries the compact JSON of one TransportMessage and type 2
// raw file bytes. The JSON form is shared with the phone byte for byte: one flat object, keys sorted,
// no whitespace, "/" never escaped.
//
//     TransportFramer framer(std::move(handshake).finalize());
//     co_await wire.sendLengthPrefixed(framer.encodeJSON(transport::Done{}));
//     DecodedFrame frame = framer.decode(co_await wire.receiveLengthPrefixed());
//     if (auto* message = std::get_if<TransportMessage>(&frame)) { ... }
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "FernLatchCore/NoiseXX.h"
#include "Platform/Bytes.h"
#include "Platform/Error.h"

namespace fernlatch {

// Field names follow the wire keys.
namespace transport {

struct FileOffer {
    std::string name;
    std::int64_t size = 0;
    std::string mime;
    std::string transfer_id;
    bool operator==(const FileOffer&) const = default;
};

struct Resume {
    std::string transfer_id;
    std::int64_t accepted_offset = 0;
    bool operator==(const Resume&) const = default;
};

struct TokenUpdate {
    std::string peer_fcm_token;
    bool operator==(const TokenUpdate&) const = default;
};

struct Clipboard {
    std::string text;
    std::string mime = "text/plain";
    bool operator==(const Clipboard&) const = default;
};

struct SetName {
    std::string name;
    bool operator==(const SetName&) const = default;
};

struct NameUpdate {
    std::string name;
    bool operator==(const NameUpdate&) const = default;
};

struct Done {
    bool operator==(const Done&) const = default;
};

struct Unpair {
    bool operator==(const Unpair&) const = default;
};

struct Decline {
    bool operator==(const Decline&) const = default;
};

}  // namespace transport

using TransportMessage =
    std::variant<transport::FileOffer, transport::Resume, transport::TokenUpdate, transport::Clipboard,
                 transport::SetName, transport::NameUpdate, transport::Done, transport::Unpair, transport::Decline>;

// The message's "type" on the wire: "FileOffer", "Done", …
std::string_view transportMessageType(const TransportMessage& message);

// The JSON text of a message. Throws nlohmann's error for text that is not valid UTF-8.
std::string encodeTransportMessage(const TransportMessage& message);

// Throws std::invalid_argument whose what() describes what is wrong with the text.
TransportMessage decodeTransportMessage(std::string_view json);

// An opened sealed frame: a message (type 1) or file bytes (type 2).
using DecodedFrame = std::variant<TransportMessage, Bytes>;
// The same opened in place: the file bytes are a view into the frame's own buffer.
using DecodedFrameView = std::variant<TransportMessage, ByteView>;

enum class TransportFramerErrorCase { plaintextTooLarge, malformed, decrypt, unknownType };

class TransportFramerError : public CaseError<TransportFramerErrorCase> {
public:
    using CaseError::CaseError;

    static TransportFramerError plaintextTooLarge(std::int64_t length);
    static TransportFramerError malformed(std::string_view text);
    static TransportFramerError decrypt(std::string_view reason);
    static TransportFramerError unknownType(std::uint8_t type);
};

// A frame of file bytes whose place in the stream has been given out (StreamPlaces, TransferPipeline.h):
// it is sealed or opened later, on any thread, beside the frames after it, so that a side can spread its
// cipher work over its threads. sealInPlace() takes a frame whose
// file bytes were placed at fileBytesOffset and that ends with room for the tag (sealedOverhead bytes
// longer than the file bytes), and turns it into the sealed frame. openInPlace() opens a frame where it
// lies and returns a view of its file bytes; it fails as the framer's decode() does, and as `malformed`
// on a frame that holds a message.
class FileFrameSlot {
public:
    void sealInPlace(std::span<std::uint8_t> frame) const;
    ByteView openInPlace(std::span<std::uint8_t> body) const;

private:
    friend class TransportFramer;
    explicit FileFrameSlot(CipherSlot cipher) : cipher_(cipher) {}

    CipherSlot cipher_;
};

class TransportFramer {
public:
    static constexpr std::size_t maxPlaintextBytes = 16'777'216;
    static constexpr std::uint8_t typeByteJSON = 1;
    static constexpr std::uint8_t typeByteBinary = 2;
    // A frame of file bytes sealed in place holds them from this offset, after the type byte, and is
    // this much longer than they are (the type byte and the tag).
    static constexpr std::size_t fileBytesOffset = 1;
    static constexpr std::size_t sealedOverhead = 1 + platform::ChaChaPoly::tagSize;

    explicit TransportFramer(NoiseTransport session) : session_(std::move(session)) {}

    Bytes encodeJSON(const TransportMessage& message);
    Bytes encodeBinary(ByteView bytes);

    // Takes the body by value so that a moved-in frame is opened in place. A failure to decrypt leaves
    // the receive counter where it was; any later failure has consumed the frame's counter value.
    DecodedFrame decode(Bytes body);

    // The in-place forms for file transfers, where no chunk is allocated or copied. decodeInPlace() opens
    // `body` where it lies; the view it returns borrows from `body`. It fails as decode() does.
    DecodedFrameView decodeInPlace(std::span<std::uint8_t> body);

    // Whether the next received frame holds file bytes, told from its first byte, unauthenticated: a frame
    // it misjudges fails to open wherever it goes, so it only decides where the frame is opened.
    bool nextHoldsFileBytes(ByteView body) const;

    const NoiseTransport& session() const noexcept { return session_; }

private:
    // The next frame's place in the stream, sent or received, for a frame of file bytes sealed or opened
    // apart from the framer; given out by StreamPlaces alone.
    friend class StreamPlaces;
    FileFrameSlot takeSendSlot() { return FileFrameSlot(session_.takeSendSlot()); }
    FileFrameSlot takeReceiveSlot() { return FileFrameSlot(session_.takeReceiveSlot()); }

    Bytes sealFrame(std::uint8_t type, ByteView body);

    NoiseTransport session_;
};

}  // namespace fernlatch
