// The document that starts a pairing, and the four-digit code a user may type instead of scanning it.
//
//     PairingPayload payload = PairingPayload::mint(key.publicKey(), DeviceInfo::current(), 47819);
//     Bytes qrBytes = payload.jsonData();              // what the QR code carries, byte for byte
//     std::string code = PairCode::generate();         // "0427"
//     std::string c = PairCode::hash(code, payload.peer_pubkey);
//
// The payload names this desktop as the phone's "peer": its static key, address, subnet, host name,
// hardware address, the pairing port and a fresh 32-byte secret, both keys as padded standard Base64.
// Its JSON is one compact object with the eight keys sorted and "/" left bare; a phone compares it as
// text, so the form never varies. A payload lives for one pairing attempt and is never stored.
//
// Randomness comes from the process's secure source unless a test hands in its own RandomFill.
// Everything here is a pure function of its inputs and that source; any thread may call it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "FernLatchCore/DeviceInfo.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"
#include "Platform/Error.h"

namespace fernlatch {

enum class PairingErrorCase { randomBytesFailed, encodingFailed, decodingFailed };

class PairingError : public CaseError<PairingErrorCase> {
public:
    using CaseError::CaseError;

    static PairingError randomBytesFailed(std::int32_t status);
    // `description` is the JSON library's account of the fault.
    static PairingError encodingFailed(std::string_view description);
    static PairingError decodingFailed(std::string_view description);
};

// Fills the buffer with random bytes; returns 0 on success, else a non-zero status (as
// platform::fillSecureRandom does).
using RandomFill = std::function<int(std::span<std::uint8_t>)>;

// The process's secure random source.
RandomFill secureRandomFill();

// Field names are the JSON keys.
struct PairingPayload {
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::size_t secretByteCount = 32;

    std::int64_t version = currentVersion;
    std::string peer_pubkey;     // Base64 of this desktop's 32-byte X25519 public key
    std::string peer_ip;         // "192.168.1.23"
    std::int64_t peer_port = 0;  // the pairing listener's port
    std::string peer_subnet;     // "192.168.1.0/24"
    std::string peer_hostname;
    std::string peer_mac;        // "3c:22:fb:0a:11:5e"
    std::string pairing_secret;  // Base64 of the 32 raw secret bytes

    bool operator==(const PairingPayload&) const = default;

    // Throws randomBytesFailed, and then makes no payload.
    static PairingPayload mint(const platform::X25519PublicKey& publicKey, const DeviceInfo& device, std::int64_t port,
                               const RandomFill& random = secureRandomFill());

    // Throws randomBytesFailed with the source's status.
    static Bytes generatePairingSecret(std::size_t byteCount, const RandomFill& random = secureRandomFill());

    // Throw encodingFailed when a text is not valid UTF-8.
    Bytes jsonData() const;
    std::string jsonString() const;

    // All eight keys are required: `version` and `peer_port` whole numbers within 64 bits, the rest
    // strings; other keys are ignored and any version is taken. Throws decodingFailed naming the fault.
    static PairingPayload decode(ByteView jsonData);
};

// Four-digit codes and the hash that ties a code to this desktop's key in the advertisement.
struct PairCode {
    static constexpr std::string_view serviceType = "_fernlatch-pair._tcp.";

    // A code drawn uniformly from 0000 to 9999: two random bytes at a time, big-endian, redrawn while
    // they read 60000 or more so that every code is equally likely. Throws PairingError
    // randomBytesFailed.
    static std::string generate(const RandomFill& random = secureRandomFill());

    // `number` mod 10000 as four decimal digits, leading zeros kept ("%04d").
    static std::string fromNumber(std::uint32_t number);

    // The first 16 lower-case hex digits of SHA-256("fernlatch-pair:" + code + ":" + pubkey), where
    // `pubkey` is the Base64 text of the key as the payload carries it.
    static std::string hash(std::string_view code, std::string_view pubkey);
};

}  // namespace fernlatch
