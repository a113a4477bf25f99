// A partial file's sidecar as found in the receive folder: anyone may have written it. It must decode
// or be refused, and one that decodes must survive being written and read again unchanged.
#include <cstddef>
#include <cstdint>

#include "FernLatchCore/FileLanding.h"

using namespace fernlatch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto meta = PartialMetaIO::decode(asText(ByteView(data, size)));
    if (!meta) return 0;
    if (PartialMetaIO::decode(PartialMetaIO::encode(*meta)) != meta) __builtin_trap();
    return 0;
}
