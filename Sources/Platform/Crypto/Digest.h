// SHA-256, HMAC-SHA-256 and HKDF-SHA-256 (RFC 5869). OpenSSL failures throw CryptoError `libraryFailure`.
//
//     Sha256 transcript;
//     transcript.update(header).update(body);
//     Sha256Digest digest = transcript.finalize();
//     Bytes keys = hkdfSha256(sharedSecret, salt, asBytes("session keys"), 64);
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Platform/Bytes.h"

namespace fernlatch::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256; finalize() may be called once, and update() or finalize() after it throw
// std::logic_error.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    Sha256& update(ByteView data);
    Sha256Digest finalize();

    static Sha256Digest hash(ByteView data);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

Sha256Digest hmacSha256(ByteView key, ByteView data);

// Extract-then-expand; `length` is 1 to 255 * 32 bytes, else std::invalid_argument. An empty salt means 32
// zero bytes.
Bytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t length);

}  // namespace fernlatch::platform
