/*
 * Mints the pairing document, turns it to and from JSON, and makes the four-digit pair code and
 * its hash. mint draws the secret through generatePairingSecret and keeps only its Base64 text.
 * jsonString builds the object that jsonData turns into bytes, and decode reads such bytes back.
 * Every random draw goes through a RandomFill, and a non-zero status from it becomes
 * randomBytesFailed before any drawn value is used.
 */
#include "FernLatchCore/PairingPayload.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>

#include "Platform/Base64.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Crypto/SecureRandom.h"
#include "Platform/Json.h"
#include "Platform/JsonFields.h"

namespace fernlatch {

using nlohmann::json;

PairingError PairingError::randomBytesFailed(std::int32_t status) {
    return {Case::randomBytesFailed, "SecRandomCopyBytes failed (" + std::to_string(status) + ")"};
}

PairingError PairingError::encodingFailed(std::string_view description) {
    return {Case::encodingFailed, "JSON encode failed: " + std::string(description)};
}

PairingError PairingError::decodingFailed(std::string_view description) {
    return {Case::decodingFailed, "JSON decode failed: " + std::string(description)};
}

// Wraps the platform source so that production and tests share one RandomFill signature.
RandomFill secureRandomFill() {
    return [](std::span<std::uint8_t> out) { return platform::fillSecureRandom(out); };
}

PairingPayload PairingPayload::mint(const platform::X25519PublicKey& publicKey, const DeviceInfo& device,
                                    std::int64_t port, const RandomFill& random) {
    // The secret is drawn inside the initializer, so a failed draw throws before any payload
    // exists, and the raw bytes are dropped once encoded.
    return {
        .version = currentVersion,
        .peer_pubkey = platform::base64Encode(publicKey.raw()),
        .peer_ip = device.ipv4,
        .peer_port = port,
        .peer_subnet = device.subnetCIDR,
        .peer_hostname = device.hostname,
        .peer_mac = device.macAddress,
        .pairing_secret = platform::base64Encode(generatePairingSecret(secretByteCount, random)),
    };
}

Bytes PairingPayload::generatePairingSecret(std::size_t byteCount, const RandomFill& random) {
    // The buffer starts zeroed at the requested size and is returned only when the source reported
    // 0.
    Bytes secret(byteCount);
    if (const int status = random(secret); status != 0) throw PairingError::randomBytesFailed(status);
    return secret;
}

std::string PairingPayload::jsonString() const {
    // nlohmann's default object keeps its keys in a sorted map, so the order written here does not
    // change the output.
    const json object = {
        {"version", version},     {"peer_pubkey", peer_pubkey},       {"peer_ip", peer_ip},
        {"peer_port", peer_port}, {"peer_subnet", peer_subnet},       {"peer_hostname", peer_hostname},
        {"peer_mac", peer_mac},   {"pairing_secret", pairing_secret},
    };
    try {
        return platform::jsonCompact(object);
    } catch (const json::exception& error) {
        throw PairingError::encodingFailed(error.what());
    }
}

Bytes PairingPayload::jsonData() const {
    return toBytes(jsonString());
}

PairingPayload PairingPayload::decode(ByteView jsonData) {
    json object;
    try {
        object = json::parse(jsonData.begin(), jsonData.end());
    } catch (const json::exception& error) {  // parse_error, and out_of_range for numbers that overflow
        throw PairingError::decodingFailed(platform::jsonErrorText(error));
    }
    // Checked first, so a JSON array or number is refused here before any field is read.
    if (!object.is_object()) throw PairingError::decodingFailed("top-level value is not an object");
    const platform::JsonFields fields(object);
    try {
        return {
            .version = fields.integer("version"),
            .peer_pubkey = fields.text("peer_pubkey"),
            .peer_ip = fields.text("peer_ip"),
            .peer_port = fields.integer("peer_port"),
            .peer_subnet = fields.text("peer_subnet"),
            .peer_hostname = fields.text("peer_hostname"),
            .peer_mac = fields.text("peer_mac"),
            .pairing_secret = fields.text("pairing_secret"),
        };
    } catch (const platform::JsonFieldError& error) {
        throw PairingError::decodingFailed(error.what());
    }
}

std::string PairCode::generate(const RandomFill& random) {
    // 60000 is the largest multiple of 10000 that two bytes can express; draws at or above it would
    // favour the low codes.
    constexpr unsigned int limit = 60000;
    for (;;) {
        std::array<std::uint8_t, 2> draw{};
        if (const int status = random(draw); status != 0) throw PairingError::randomBytesFailed(status);
        // The two bytes read big-endian: 0x01, 0x02 give 258 and the code "0258", while 0xEA, 0x60
        // give 60000 and are drawn again. Each code comes from exactly six values below 60000.
        const unsigned int value = static_cast<unsigned int>(draw[0]) << 8 | draw[1];
        if (value < limit) return fromNumber(value);
    }
}

std::string PairCode::fromNumber(std::uint32_t number) {
    std::array<char, 5> text{};
    // number % 10000 has at most four digits, so four characters and the terminator fill the
    // buffer exactly; 7 prints "0007".
    std::snprintf(text.data(), text.size(), "%04u", static_cast<unsigned int>(number % 10000));
    return text.data();
}

std::string PairCode::hash(std::string_view code, std::string_view pubkey) {
    const std::string input = "fernlatch-pair:" + std::string(code) + ":" + std::string(pubkey);
    const auto digest = platform::Sha256::hash(asBytes(input));
    // Eight digest bytes give the sixteen hex digits.
    return toHex(ByteView(digest).first(8));
}

}  // namespace fernlatch
