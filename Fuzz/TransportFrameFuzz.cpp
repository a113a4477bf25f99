// Feeds TransportFramer::decode both the raw input (as a hostile body) and the input sealed by a real
// sender, so that the type dispatch and the JSON reader behind the tag check are reached too.
#include <cstddef>
#include <cstdint>

#include "FernLatchCore/TransportFrame.h"
#include "SupportCore/NoisePair.h"

using namespace fernlatch;

namespace {

template <typename Fn>
void expectOnlyFramerErrors(Fn&& fn) {
    try {
        fn();
    } catch (const TransportFramerError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto pair = testing::makeNoisePair();
    const ByteView input(data, size);

    TransportFramer raw(pair.responder);
    expectOnlyFramerErrors([&] { raw.decode(Bytes(input.begin(), input.end())); });

    NoiseTransport sender = pair.initiator;
    TransportFramer receiver(pair.responder);
    Bytes sealed = sender.encrypt(Bytes(input.begin(), input.end()), {});
    expectOnlyFramerErrors([&] {
        DecodedFrame frame = receiver.decode(std::move(sealed));
        // Whatever decodes must encode again and decode to the same message.
        if (auto* message = std::get_if<TransportMessage>(&frame)) {
            if (decodeTransportMessage(encodeTransportMessage(*message)) != *message) __builtin_trap();
        }
    });
    return 0;
}
