// Pairing payloads as a QR code or a file hands them over. Decoding either refuses with
// `decodingFailed` or gives a payload whose own JSON decodes to the same payload again.
#include <cstddef>
#include <cstdint>

#include "FernLatchCore/PairingPayload.h"

using namespace fernlatch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PairingPayload payload;
    try {
        payload = PairingPayload::decode(ByteView(data, size));
    } catch (const PairingError& error) {
        if (error.errorCase() != PairingErrorCase::decodingFailed) __builtin_trap();
        return 0;
    }
    if (PairingPayload::decode(payload.jsonData()) != payload) __builtin_trap();
    return 0;
}
