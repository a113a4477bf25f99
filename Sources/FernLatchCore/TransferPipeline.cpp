/*
 * Hands out file frames' cipher slots in stream order, each with its stage.
 */
#include "FernLatchCore/TransferPipeline.h"

namespace fernlatch {

FramePlace StreamPlaces::take() {
    const std::size_t oneIn = deliveringShareOneIn(direction_);
    // Sending, oneIn is 3: takes 0 and 1 go to placing, take 2 to delivering.
    const PipelineStage stage = taken_++ % oneIn == oneIn - 1 ? PipelineStage::delivering : PipelineStage::placing;
    if (direction_ == PipelineDirection::sending) return {framer_.takeSendSlot(), stage};
    return {framer_.takeReceiveSlot(), stage};
}

}  // namespace fernlatch
