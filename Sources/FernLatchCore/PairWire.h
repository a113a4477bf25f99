// The pair frame: the one message a phone sends on the pairing port, a 4-byte big-endian body length
// followed by the body (its sealed introduction).
//
//     Bytes frame = PairWire::encodeFrame(sealed);              // the phone's side
//     std::uint32_t length = PairWire::parseLengthPrefix(head);  // the listener's side, head.size() >= 4
//
// The prefix has the transfer wire's form, but the cap is much lower (64 KiB) and the body is not a Noise
// message. A length of 0 is a valid prefix; the body's own checks refuse it. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Bytes.h"
#include "Platform/Error.h"

namespace fernlatch {

enum class PairWireErrorCase { frameTooLarge, frameTooShort };

class PairWireError : public CaseError<PairWireErrorCase> {
public:
    using CaseError::CaseError;

    static PairWireError frameTooLarge(std::int64_t length);
    static PairWireError frameTooShort();
};

struct PairWire {
    using Error = PairWireError;

    static constexpr std::size_t lengthPrefixBytes = 4;
    static constexpr std::size_t maxFrameBytes = 65536;  // the largest body

    // Throws frameTooLarge for a body over maxFrameBytes.
    static Bytes encodeFrame(ByteView body);

    // The length in the first four bytes; later bytes are ignored. Throws frameTooShort for fewer than
    // four bytes, frameTooLarge for a length over maxFrameBytes.
    static std::uint32_t parseLengthPrefix(ByteView bytes);
};

}  // namespace fernlatch
