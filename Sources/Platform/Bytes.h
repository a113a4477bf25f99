// Byte buffers as the whole code base passes them: `Bytes` owns, `ByteView` borrows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fernlatch {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view asText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline Bytes toBytes(std::string_view text) {
    auto view = asBytes(text);
    return {view.begin(), view.end()};
}

inline void append(Bytes& to, ByteView more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Lower-case hexadecimal, two digits a byte.
std::string toHex(ByteView bytes);

// Parses hexadecimal of either case; throws std::invalid_argument on an odd length or a non-hex digit.
Bytes fromHex(std::string_view hex);

}  // namespace fernlatch
