#include "Platform/Crypto/OpenSsl.h"

#include <openssl/err.h>

#include <array>

namespace fernlatch::platform::openssl {

std::string errorReason(unsigned long code) {
    if (code == 0) return "unknown";
    if (const char* reason = ERR_reason_error_string(code)) return reason;
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    return text.data();
}

std::string takeErrorReason() {
    auto reason = errorReason(ERR_get_error());
    ERR_clear_error();
    return reason;
}

const unsigned char* nonNullData(ByteView bytes) noexcept {
    static constexpr unsigned char none = 0;
    return bytes.empty() ? &none : bytes.data();
}

}  // namespace fernlatch::platform::openssl
