// Two ends of a finished Noise XX handshake, run in memory, for tests, fuzzers and benchmarks.
#pragma once

#include "FernLatchCore/NoiseXX.h"

namespace fernlatch::testing {

struct NoisePair {
    NoiseTransport initiator;
    NoiseTransport responder;
};

NoisePair makeNoisePair(const platform::X25519PrivateKey& initiatorStatic = platform::X25519PrivateKey::generate(),
                        const platform::X25519PrivateKey& responderStatic = platform::X25519PrivateKey::generate());

}  // namespace fernlatch::testing
