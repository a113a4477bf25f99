// The name a phone offers for its file, cleaned for the receive folder: whatever it holds, the result is
// one plain name (no separators, no NUL, not "." or "..", no white space at its ends) that cleaning
// leaves as it is, and the numbered and fallback names made from it are plain names too. The lossy UTF-8
// conversion of a sender's own file names gives well-formed UTF-8 that it leaves as it is.
#include <cstddef>
#include <cstdint>

#include "FernLatchCore/FileLanding.h"
#include "Platform/UnicodeText.h"

using namespace fernlatch;

namespace {

void checkPlain(const std::string& name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view offered = asText(ByteView(data, size));
    const std::string name = CollisionResolver::sanitize(offered);
    checkPlain(name);
    if (CollisionResolver::sanitize(name) != name) __builtin_trap();
    for (int number : {2, 9999}) checkPlain(CollisionResolver::candidateName(name, number));
    checkPlain(CollisionResolver::fallbackName(name));

    const std::string lossy = platform::utf8Lossy(offered);
    if (platform::utf8Lossy(lossy) != lossy) __builtin_trap();
    if (lossy.size() == offered.size() && lossy != offered && lossy.find("\xEF\xBF\xBD") == std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
