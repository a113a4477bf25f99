// The process's secure random source (OpenSSL's default DRBG, seeded by the kernel).
//
//     Bytes secret = secureRandomBytes(32);
//     if (int status = fillSecureRandom(nonce); status != 0) { /* report the status */ }
#pragma once

#include <cstdint>
#include <span>

#include "Platform/Bytes.h"

namespace fernlatch::platform {

// Fills `out`; returns 0 on success, otherwise a non-zero status (OpenSSL's error code, or -1).
int fillSecureRandom(std::span<std::uint8_t> out) noexcept;

// Throws CryptoError `randomFailed`.
Bytes secureRandomBytes(std::size_t count);

}  // namespace fernlatch::platform
