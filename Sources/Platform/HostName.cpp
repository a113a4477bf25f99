/*
 * Reads the system host name into text that is valid UTF-8.
 */
#include "Platform/HostName.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>

#include "Platform/UnicodeText.h"

namespace fernlatch::platform {

std::string hostName() {
    // The buffer is zeroed and strnlen bounds the length, so a name without a terminator is still
    // read safely.
    std::array<char, 256> buffer{};
    if (::gethostname(buffer.data(), buffer.size()) != 0) return {};
    return utf8Lossy(std::string_view(buffer.data(), ::strnlen(buffer.data(), buffer.size())));
}

}  // namespace fernlatch::platform
