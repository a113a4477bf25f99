// Ed25519 signature checks (RFC 8032, the pure variant) against a raw 32-byte public key.
//
//     auto key = Ed25519PublicKey::fromRaw(rawKey);            // throws CryptoError unless 32 bytes
//     if (!key.verifies(archiveBytes, signature)) refuse();
//
// Only checking is offered: the program never signs; the maker signs its release archives elsewhere.
#pragma once

#include <array>
#include <cstdint>

#include "Platform/Bytes.h"

namespace fernlatch::platform {

class Ed25519PublicKey {
public:
    static constexpr std::size_t keySize = 32;
    static constexpr std::size_t signatureSize = 64;

    // Throws CryptoError `invalidKey` for any length but 32.
    static Ed25519PublicKey fromRaw(ByteView raw);

    const std::array<std::uint8_t, keySize>& raw() const noexcept { return raw_; }

    // True only for a 64-byte signature of exactly `message` under this key. Throws CryptoError
    // `libraryFailure` when OpenSSL cannot run the check.
    bool verifies(ByteView message, ByteView signature) const;

private:
    explicit Ed25519PublicKey(const std::array<std::uint8_t, keySize>& raw) : raw_(raw) {}
    std::array<std::uint8_t, keySize> raw_;
};

}  // namespace fernlatch::platform
