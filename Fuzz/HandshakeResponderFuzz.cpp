// What a stranger reaches before it has proved anything: the responder's side of the Noise XX handshake.
// The first input byte chooses where the input goes:
//   0: the whole first message;
//   1: the third message, after a real first message and the responder's answer;
//   2: bits to flip in a real third message (no flip must complete the handshake for both sides).
// Every refusal is one of the engine's own errors; a handshake that completes yields one transport,
// which speaks with the initiator's.
#include <cstddef>
#include <cstdint>

#include "FernLatchCore/NoiseXX.h"
#include "FuzzSupport.h"

using namespace fernlatch;
using platform::X25519PrivateKey;

namespace {

X25519PrivateKey fixedKey(std::uint8_t fill) {
    return X25519PrivateKey::fromRaw(Bytes(32, fill));
}

NoiseHandshake party(NoiseRole role, std::uint8_t staticFill, std::uint8_t ephemeralFill) {
    return NoiseHandshake(role, fixedKey(staticFill), kFernLatchPrologue,
                          [ephemeral = fixedKey(ephemeralFill)] { return ephemeral; });
}

// The parties with fixed keys, made once at each step the runs start from: each run copies them, so that
// it spends its time on the message the input shapes.
struct Prepared {
    Prepared() {
        responderAfterTwo.readMessage(initiator.writeMessage({}));
        initiator.readMessage(responderAfterTwo.writeMessage({}));
        third = initiator.writeMessage({});
    }

    const NoiseHandshake responder = party(NoiseRole::responder, 0x33, 0x44);
    NoiseHandshake responderAfterTwo = responder;
    NoiseHandshake initiator = party(NoiseRole::initiator, 0x11, 0x22);  // ends having written the third
    Bytes third;
};

void expectWorkingPair(NoiseHandshake initiator, NoiseHandshake responder) {
    NoiseTransport sender = std::move(initiator).finalize();
    NoiseTransport receiver = std::move(responder).finalize();
    if (receiver.decrypt(sender.encrypt(toBytes("hello"), {}), {}) != toBytes("hello")) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Prepared prepared;
    if (size == 0) return 0;
    const ByteView input(data + 1, size - 1);

    switch (data[0] % 3) {
    case 0: {
        NoiseHandshake responder = prepared.responder;
        fuzzing::onlyFailingWith<Error>([&] {
            responder.readMessage(input);
            responder.writeMessage({});
        });
        return 0;
    }
    case 1: {
        NoiseHandshake responder = prepared.responderAfterTwo;
        if (fuzzing::onlyFailingWith<Error>([&] { responder.readMessage(input); })) {
            // Only the initiator's own message can complete it; the fuzzer cannot forge one.
            (void)std::move(responder).finalize();
        }
        return 0;
    }
    default: {
        NoiseHandshake initiator = prepared.initiator;
        NoiseHandshake responder = prepared.responderAfterTwo;
        Bytes third = prepared.third;
        bool flipped = false;
        for (std::size_t i = 0; i < input.size() && i < third.size(); ++i) {
            third[i] ^= input[i];
            flipped = flipped || input[i] != 0;
        }
        const bool completed = fuzzing::onlyFailingWith<Error>([&] { responder.readMessage(third); });
        if (completed == flipped) __builtin_trap();
        if (completed) expectWorkingPair(std::move(initiator), std::move(responder));
        return 0;
    }
    }
}
