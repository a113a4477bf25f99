#include "FernLatchCore/TransportFrame.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "Platform/Json.h"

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

TransportFramerError TransportFramerError::unknownType(std::uint8_t type) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    if (type >= 16) hex.push_back(digits[type >> 4]);
    hex.push_back(digits[type & 0x0f]);
    return {Case::unknownType, "unknown type byte 0x" + hex};
}

// MARK: - Message JSON

namespace {

struct Encoder {
    json operator()(const transport::FileOffer& m) const {
        return {{"type", "FileOffer"},
                {"name", m.name},
                {"size", m.size},
                {"mime", m.mime},
                {"transfer_id", m.transfer_id}};
    }
    json operator()(const transport::Resume& m) const {
        return {{"type", "Resume"}, {"transfer_id", m.transfer_id}, {"accepted_offset", m.accepted_offset}};
    }
    json operator()(const transport::TokenUpdate& m) const {
        return {{"type", "TokenUpdate"}, {"peer_fcm_token", m.peer_fcm_token}};
    }
    json operator()(const transport::Clipboard& m) const {
        return {{"type", "Clipboard"}, {"text", m.text}, {"mime", m.mime}};
    }
    json operator()(const transport::SetName& m) const { return {{"type", "SetName"}, {"name", m.name}}; }
    json operator()(const transport::NameUpdate& m) const { return {{"type", "NameUpdate"}, {"name", m.name}}; }
    json operator()(const transport::Done&) const { return {{"type", "Done"}}; }
    json operator()(const transport::Unpair&) const { return {{"type", "Unpair"}}; }
    json operator()(const transport::Decline&) const { return {{"type", "Decline"}}; }
};

[[noreturn]] void fail(const std::string& description) {
    throw std::invalid_argument(description);
}

const json& member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) fail(std::string("key \"") + key + "\" missing");
    return *it;
}

std::string text(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string()) fail(std::string("key \"") + key + "\" is not a string");
    return value.get<std::string>();
}

std::int64_t integer(const json& object, const char* key) {
    auto value = platform::jsonInt64(member(object, key));
    if (!value) fail(std::string("key \"") + key + "\" is not a signed 64-bit integer");
    return *value;
}

}  // namespace

std::string encodeTransportMessage(const TransportMessage& message) {
    return platform::jsonCompact(std::visit(Encoder{}, message));
}

TransportMessage decodeTransportMessage(std::string_view jsonText) {
    json object;
    try {
        object = json::parse(jsonText);
    } catch (const json::exception& error) {  // parse_error, and out_of_range for numbers that overflow
        fail(error.what());
    }
    if (!object.is_object()) fail("top-level value is not an object");

    const std::string type = text(object, "type");
    if (type == "FileOffer") {
        return transport::FileOffer{text(object, "name"), integer(object, "size"), text(object, "mime"),
                                    text(object, "transfer_id")};
    }
    if (type == "Resume") return transport::Resume{text(object, "transfer_id"), integer(object, "accepted_offset")};
    if (type == "TokenUpdate") return transport::TokenUpdate{text(object, "peer_fcm_token")};
    if (type == "Clipboard") {
        auto mime = object.find("mime");
        if (mime == object.end() || mime->is_null()) return transport::Clipboard{text(object, "text")};
        return transport::Clipboard{text(object, "text"), text(object, "mime")};
    }
    if (type == "SetName") return transport::SetName{text(object, "name")};
    if (type == "NameUpdate") return transport::NameUpdate{text(object, "name")};
    if (type == "Done") return transport::Done{};
    if (type == "Unpair") return transport::Unpair{};
    if (type == "Decline") return transport::Decline{};
    fail("unknown message type \"" + type + "\"");
}

// MARK: - Sealed frames

Bytes TransportFramer::sealFrame(std::uint8_t type, ByteView body) {
    const std::size_t plaintextSize = body.size() + 1;
    if (plaintextSize > maxPlaintextBytes) {
        throw TransportFramerError::plaintextTooLarge(static_cast<std::int64_t>(plaintextSize));
    }
    Bytes plaintext;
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

DecodedFrame TransportFramer::decode(Bytes body) {
    Bytes plaintext;
    try {
        plaintext = session_.decrypt(std::move(body), {});
    } catch (const NoiseError& error) {
        throw TransportFramerError::decrypt(error.what());
    }
    if (plaintext.empty()) throw TransportFramerError::malformed("empty plaintext");
    switch (plaintext.front()) {
    case typeByteBinary:
        plaintext.erase(plaintext.begin());
        return plaintext;
    case typeByteJSON:
        try {
            return decodeTransportMessage(asText(ByteView(plaintext).subspan(1)));
        } catch (const std::invalid_argument& error) {
            throw TransportFramerError::malformed(std::string("JSON decode: ") + error.what());
        }
    default:
        throw TransportFramerError::unknownType(plaintext.front());
    }
}

}  // namespace fernlatch
