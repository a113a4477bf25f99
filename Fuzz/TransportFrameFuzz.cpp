// Feeds TransportFramer::decode both the raw input (as a hostile body) and the input sealed by a real
// sender, so that the type dispatch and the JSON reader behind the tag check are reached too; the same
// through a slot opened apart from the framer, after the look at the frame's first byte.
#include <cstddef>
#include <cstdint>

#include "FernLatchCore/TransferPipeline.h"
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
    TransportFramer rawSlots(pair.responder);
    Bytes rawBody(input.begin(), input.end());
    if (rawSlots.nextHoldsFileBytes(rawBody)) {
        StreamPlaces places(rawSlots, PipelineDirection::receiving);
        expectOnlyFramerErrors([&] { places.take().slot.openInPlace(rawBody); });
    }

    NoiseTransport sender = pair.initiator;
    TransportFramer receiver(pair.responder);
    Bytes sealed = sender.encrypt(Bytes(input.begin(), input.end()), {});

    // A frame judged by its first byte to hold file bytes opens through a slot as such, and no other
    // does (an empty plaintext has no first byte to judge by).
    TransportFramer slots(pair.responder);
    StreamPlaces places(slots, PipelineDirection::receiving);
    Bytes body = sealed;
    const bool judgedFileBytes = slots.nextHoldsFileBytes(body);
    bool openedFileBytes = false;
    expectOnlyFramerErrors([&] {
        places.take().slot.openInPlace(body);
        openedFileBytes = true;
    });
    if (!input.empty() && judgedFileBytes != openedFileBytes) __builtin_trap();
    expectOnlyFramerErrors([&] {
        DecodedFrame frame = receiver.decode(std::move(sealed));
        // Whatever decodes must encode again and decode to the same message.
        if (auto* message = std::get_if<TransportMessage>(&frame)) {
            if (decodeTransportMessage(encodeTransportMessage(*message)) != *message) __builtin_trap();
        }
    });
    return 0;
}
