#include "Platform/Base64.h"

#include <cstdint>

namespace fernlatch::platform {

namespace {

constexpr std::string_view standardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view urlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(ByteView bytes, std::string_view alphabet, bool padded) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        out.push_back(alphabet[group >> 18]);
        out.push_back(alphabet[group >> 12 & 0x3f]);
        out.push_back(alphabet[group >> 6 & 0x3f]);
        out.push_back(alphabet[group & 0x3f]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 0) return out;
    std::uint32_t group = std::uint32_t{bytes[i]} << 16 | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    out.push_back(alphabet[group >> 18]);
    out.push_back(alphabet[group >> 12 & 0x3f]);
    if (rest == 2) out.push_back(alphabet[group >> 6 & 0x3f]);
    if (padded) out.append(3 - rest, '=');
    return out;
}

int standardValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64Encode(ByteView bytes) {
    return encode(bytes, standardAlphabet, true);
}

std::string base64UrlEncodeUnpadded(ByteView bytes) {
    return encode(bytes, urlAlphabet, false);
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    text.remove_suffix(padding);

    Bytes out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t pending = 0;  // the bits read but not yet emitted, `pendingBits` of them
    int pendingBits = 0;
    for (char c : text) {
        int value = standardValue(c);
        if (value < 0) return std::nullopt;
        pending = pending << 6 | static_cast<std::uint32_t>(value);
        pendingBits += 6;
        if (pendingBits >= 8) {
            pendingBits -= 8;
            out.push_back(static_cast<std::uint8_t>(pending >> pendingBits));
            pending &= (1u << pendingBits) - 1;
        }
    }
    if (pending != 0) return std::nullopt;
    return out;
}

}  // namespace fernlatch::platform
