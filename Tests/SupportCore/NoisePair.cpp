#include "SupportCore/NoisePair.h"

namespace fernlatch::testing {

NoisePair makeNoisePair(const platform::X25519PrivateKey& initiatorStatic,
                        const platform::X25519PrivateKey& responderStatic) {
    NoiseHandshake initiator(NoiseRole::initiator, initiatorStatic, kFernLatchPrologue);
    NoiseHandshake responder(NoiseRole::responder, responderStatic, kFernLatchPrologue);
    responder.readMessage(initiator.writeMessage({}));
    initiator.readMessage(responder.writeMessage({}));
    responder.readMessage(initiator.writeMessage({}));
    return {std::move(initiator).finalize(), std::move(responder).finalize()};
}

}  // namespace fernlatch::testing
