#include "Platform/Crypto/SecureRandom.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "Platform/Crypto/CryptoError.h"
#include "Platform/Crypto/OpenSsl.h"

namespace fernlatch::platform {

int fillSecureRandom(std::span<std::uint8_t> out) noexcept {
    openssl::clearStaleErrors();
    // RAND_bytes counts in int; a larger request is served in chunks.
    while (!out.empty()) {
        auto chunk = std::min<std::size_t>(out.size(), INT_MAX);
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) {
            auto code = ERR_get_error();
            ERR_clear_error();
            return code == 0 ? -1 : static_cast<int>(code);
        }
        out = out.subspan(chunk);
    }
    return 0;
}

Bytes secureRandomBytes(std::size_t count) {
    Bytes bytes(count);
    if (int status = fillSecureRandom(bytes); status != 0) throw CryptoError::randomFailed(status);
    return bytes;
}

}  // namespace fernlatch::platform
