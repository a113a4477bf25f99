// The batch manifest is written by another process; whatever it holds must decode or be refused, and a
// manifest that decodes must survive being written and read again unchanged.
#include <cstddef>
#include <cstdint>

#include "FernLatchCore/ShareOutbox.h"
#include "Platform/Bytes.h"

using namespace fernlatch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto manifest = ShareOutbox::decodeManifest(asText(ByteView(data, size)));
    if (!manifest) return 0;
    auto again = ShareOutbox::decodeManifest(ShareOutbox::encodeManifest(*manifest));
    if (again != manifest) __builtin_trap();
    return 0;
}
