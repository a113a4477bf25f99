#include "Platform/Uuid.h"

#include <cstdint>

#include "Platform/Crypto/SecureRandom.h"

namespace fernlatch::platform {

namespace {
constexpr bool isDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}
constexpr bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr std::size_t uuidTextLength = 36;
}  // namespace

std::string randomUuidString() {
    Bytes bytes = secureRandomBytes(16);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(uuidTextLength);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (isDashPosition(text.size())) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

bool isUuidString(std::string_view text) {
    if (text.size() != uuidTextLength) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool ok = isDashPosition(i) ? text[i] == '-' : isHexDigit(text[i]);
        if (!ok) return false;
    }
    return true;
}

}  // namespace fernlatch::platform
