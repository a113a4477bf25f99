/*
 * Turns each TransportMessage into compact JSON carrying a "type" key and back, and seals or opens
 * wire frames whose plaintext is one type byte followed by content. On sending, encodeJSON and
 * encodeBinary reach sealFrame, which puts the type byte first and encrypts under the session. On
 * receiving, decode and decodeInPlace open the frame where it lies through openFrame and branch on
 * that byte. FileFrameSlot does the same for file bytes under a cipher slot taken earlier. Cipher
 * failures surface as decrypt errors, and JSON decoding problems become malformed errors once they
 * reach decodeInPlace.
 */
#include "FernLatchCore/TransportFrame.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "Platform/Json.h"
#include "Platform/JsonFields.h"

namespace fernlatch {

using nlohmann::json;

TransportFramerError TransportFramerError::plaintextTooLarge(std::int64_t length) {
    return {Case::plaintextTooLarge, "plaintext frame too large: " + std::to_string(length) + " bytes"};
}

TransportFramerError TransportFramerError::malformed(std::string_view text) {
    return {Case::malformed, "malformed frame: " + std::string(text)};
}

TransportFramerError TransportFramerError::decrypt(std::string_view reason) {
    return {Case::decrypt, "frame decrypt failed: " + std::string(reason)};
}

// Lower-case hex with no zero padding: type 7 gives "0x7", type 171 gives "0xab".
TransportFramerError TransportFramerError::unknownType(std::uint8_t type) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    if (type >= 16) hex.push_back(digits[type >> 4]);
    hex.push_back(digits[type & 0x0f]);
    return {Case::unknownType, "unknown type byte 0x" + hex};
}

// MARK: - Message JSON

namespace {

// The "type" of each message kind on the wire.
struct TypeName {
    std::string_view operator()(const transport::FileOffer&) const { return "FileOffer"; }
    std::string_view operator()(const transport::Resume&) const { return "Resume"; }
    std::string_view operator()(const transport::TokenUpdate&) const { return "TokenUpdate"; }
    std::string_view operator()(const transport::Clipboard&) const { return "Clipboard"; }
    std::string_view operator()(const transport::SetName&) const { return "SetName"; }
    std::string_view operator()(const transport::NameUpdate&) const { return "NameUpdate"; }
    std::string_view operator()(const transport::Done&) const { return "Done"; }
    std::string_view operator()(const transport::Unpair&) const { return "Unpair"; }
    std::string_view operator()(const transport::Decline&) const { return "Decline"; }
};

// The other keys of each message kind.
struct Fields {
    json operator()(const transport::FileOffer& m) const {
        return {{"name", m.name}, {"size", m.size}, {"mime", m.mime}, {"transfer_id", m.transfer_id}};
    }
    json operator()(const transport::Resume& m) const {
        return {{"transfer_id", m.transfer_id}, {"accepted_offset", m.accepted_offset}};
    }
    json operator()(const transport::TokenUpdate& m) const { return {{"peer_fcm_token", m.peer_fcm_token}}; }
    json operator()(const transport::Clipboard& m) const { return {{"text", m.text}, {"mime", m.mime}}; }
    json operator()(const transport::SetName& m) const { return {{"name", m.name}}; }
    json operator()(const transport::NameUpdate& m) const { return {{"name", m.name}}; }
    // These kinds carry no keys but the "type" that encodeTransportMessage adds.
    json operator()(const transport::Done&) const { return json::object(); }
    json operator()(const transport::Unpair&) const { return json::object(); }
    json operator()(const transport::Decline&) const { return json::object(); }
};

// Every decoding failure leaves as std::invalid_argument, which decodeInPlace in turn wraps as a
// malformed frame error.
[[noreturn]] void fail(const std::string& description) {
    throw std::invalid_argument(description);
}

TransportMessage decodeFields(const json& object) {
    // One branch per message kind below.
    static_assert(std::variant_size_v<TransportMessage> == 9, "decode the new message kind");
    // Any platform::JsonFieldError raised by these lookups is rethrown by decodeTransportMessage
    // as std::invalid_argument.
    const platform::JsonFields fields(object);
    const std::string type = fields.text("type");
    if (type == "FileOffer") {
        return transport::FileOffer{fields.text("name"), fields.integer("size"), fields.text("mime"),
                                    fields.text("transfer_id")};
    }
    if (type == "Resume") return transport::Resume{fields.text("transfer_id"), fields.integer("accepted_offset")};
    if (type == "TokenUpdate") return transport::TokenUpdate{fields.text("peer_fcm_token")};
    if (type == "Clipboard") {
        // A missing or null "mime" keeps Clipboard's default "text/plain".
        auto mime = object.find("mime");
        if (mime == object.end() || mime->is_null()) return transport::Clipboard{fields.text("text")};
        return transport::Clipboard{fields.text("text"), fields.text("mime")};
    }
    if (type == "SetName") return transport::SetName{fields.text("name")};
    if (type == "NameUpdate") return transport::NameUpdate{fields.text("name")};
    if (type == "Done") return transport::Done{};
    if (type == "Unpair") return transport::Unpair{};
    if (type == "Decline") return transport::Decline{};
    // A type that no branch knows, such as "Ping", throws with the name quoted.
    fail("unknown message type \"" + type + "\"");
}

}  // namespace

std::string_view transportMessageType(const TransportMessage& message) {
    return std::visit(TypeName{}, message);
}

std::string encodeTransportMessage(const TransportMessage& message) {
    json object = std::visit(Fields{}, message);
    // Set after the fields, so no kind's Fields object has to name its own type.
    object["type"] = transportMessageType(message);
    return platform::jsonCompact(object);
}

TransportMessage decodeTransportMessage(std::string_view jsonText) {
    json object;
    try {
        object = json::parse(jsonText);
    } catch (const json::exception& error) {  // parse_error, and out_of_range for numbers that overflow
        fail(platform::jsonErrorText(error));
    }
    // Valid JSON that is not an object, such as "[]" or "3", is refused before any field is looked
    // up.
    if (!object.is_object()) fail("top-level value is not an object");
    try {
        return decodeFields(object);
    } catch (const platform::JsonFieldError& error) {
        fail(error.what());
    }
}

// MARK: - Sealed frames

namespace {

void checkPlaintextSize(std::size_t plaintextSize) {
    // The limit counts the type byte: a body of 16,777,215 bytes passes, and one of 16,777,216
    // throws.
    if (plaintextSize > TransportFramer::maxPlaintextBytes) {
        throw TransportFramerError::plaintextTooLarge(static_cast<std::int64_t>(plaintextSize));
    }
}

// Opens a frame where it lies, with `cipher`'s decryptInPlace(), and returns its plaintext: a type byte
// and what follows it.
template <class Cipher>
std::span<std::uint8_t> openFrame(Cipher& cipher, std::span<std::uint8_t> body) {
    std::span<std::uint8_t> plaintext;
    try {
        // A NoiseError from the cipher becomes a decrypt error, so callers see a
        // TransportFramerError.
        plaintext = cipher.decryptInPlace(body, {});
    } catch (const NoiseError& error) {
        throw TransportFramerError::decrypt(error.what());
    }
    // A frame holding only a tag opens to nothing; refusing it here lets every caller read front()
    // without checking.
    if (plaintext.empty()) throw TransportFramerError::malformed("empty plaintext");
    return plaintext;
}

}  // namespace

Bytes TransportFramer::sealFrame(std::uint8_t type, ByteView body) {
    const std::size_t plaintextSize = body.size() + 1;
    checkPlaintextSize(plaintextSize);
    Bytes plaintext;
    // Capacity also covers the tag, leaving room for it to be appended to this buffer without
    // growing it.
    plaintext.reserve(plaintextSize + platform::ChaChaPoly::tagSize);
    plaintext.push_back(type);
    append(plaintext, body);
    return session_.encrypt(std::move(plaintext), {});
}

Bytes TransportFramer::encodeJSON(const TransportMessage& message) {
    return sealFrame(typeByteJSON, asBytes(encodeTransportMessage(message)));
}

Bytes TransportFramer::encodeBinary(ByteView bytes) {
    return sealFrame(typeByteBinary, bytes);
}

void FileFrameSlot::sealInPlace(std::span<std::uint8_t> frame) const {
    // The frame is type byte, file bytes and tag room, so the size checked is the plaintext's:
    // 65,536 file bytes make a 65,553-byte frame and a 65,537-byte plaintext.
    checkPlaintextSize(frame.size() - platform::ChaChaPoly::tagSize);
    // The type byte is written here, so callers fill only the file bytes from fileBytesOffset.
    frame[0] = TransportFramer::typeByteBinary;
    cipher_.encryptInPlace(frame, {});
}

ByteView FileFrameSlot::openInPlace(std::span<std::uint8_t> body) const {
    const std::span<std::uint8_t> plaintext = openFrame(cipher_, body);
    // A slot serves file bytes only, so an authentic JSON message opened under it is refused as
    // malformed.
    if (plaintext.front() != TransportFramer::typeByteBinary) throw TransportFramerError::malformed("not file bytes");
    return plaintext.subspan(1);
}

bool TransportFramer::nextHoldsFileBytes(ByteView body) const {
    // An empty body is refused without peeking; otherwise the session reads the next frame's first
    // plaintext byte without authenticating it.
    return !body.empty() && session_.peekNextReceived(body) == typeByteBinary;
}

DecodedFrame TransportFramer::decode(Bytes body) {
    DecodedFrameView frame = decodeInPlace(body);
    if (auto* message = std::get_if<TransportMessage>(&frame)) return std::move(*message);
    // The file bytes start one byte into the body: drop the type byte and the tag where they lie.
    const std::size_t size = std::get<ByteView>(frame).size();
    // For example, a 117-byte body holding 100 file bytes opens to a view of 100; erasing the type
    // byte leaves 116, and resizing to 100 drops the tag.
    body.erase(body.begin());
    body.resize(size);
    return body;
}

DecodedFrameView TransportFramer::decodeInPlace(std::span<std::uint8_t> body) {
    const std::span<std::uint8_t> plaintext = openFrame(session_, body);
    // Any type byte other than 1 or 2, such as 3, throws unknownType with "unknown type byte 0x3".
    switch (plaintext.front()) {
    case typeByteBinary:
        return ByteView(plaintext.subspan(1));
    case typeByteJSON:
        try {
            // The JSON starts after the type byte; the tag already lies outside plaintext.
            return decodeTransportMessage(asText(ByteView(plaintext).subspan(1)));
        } catch (const std::invalid_argument& error) {
            throw TransportFramerError::malformed(std::string("JSON decode: ") + error.what());
        }
    default:
        throw TransportFramerError::unknownType(plaintext.front());
    }
}

}  // namespace fernlatch
