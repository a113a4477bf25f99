/*
 * Builds and checks the length prefix of a pair frame. Both functions enforce the same
 * maxFrameBytes cap, so any frame that encodeFrame returns passes parseLengthPrefix.
 */
#include "FernLatchCore/PairWire.h"

#include <string>

namespace fernlatch {

PairWireError PairWireError::frameTooLarge(std::int64_t length) {
    return {Case::frameTooLarge,
            "pair frame size " + std::to_string(length) + " exceeds " + std::to_string(PairWire::maxFrameBytes)};
}

PairWireError PairWireError::frameTooShort() {
    return {Case::frameTooShort, "pair frame shorter than length prefix"};
}

Bytes PairWire::encodeFrame(ByteView body) {
    // The size is checked before the cast, so the 32-bit length never truncates; a 300-byte body
    // gets the prefix 00 00 01 2C.
    if (body.size() > maxFrameBytes) throw Error::frameTooLarge(static_cast<std::int64_t>(body.size()));
    const auto length = static_cast<std::uint32_t>(body.size());
    Bytes frame;
    frame.reserve(lengthPrefixBytes + body.size());
    append(frame, bigEndian32(length));
    append(frame, body);
    return frame;
}

std::uint32_t PairWire::parseLengthPrefix(ByteView bytes) {
    if (bytes.size() < lengthPrefixBytes) throw Error::frameTooShort();
    const std::uint32_t length = readBigEndian32(bytes);
    if (length > maxFrameBytes) throw Error::frameTooLarge(length);
    return length;
}

}  // namespace fernlatch
