#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "FernLatchCore/FrameBuffer.h"
#include "FernLatchCore/SendTransfer.h"
#include "FernLatchCore/TransferPipeline.h"
#include "FernLatchCore/TransportFrame.h"

namespace fernlatch {
namespace {

constexpr std::size_t kChunkFrameBytes = kSendChunkBytes + TransportFramer::sealedOverhead;

// What stays allocated between transfers is bounded: a buffer comes back to the next transfer, but only
// while fewer than a transfer's worth are kept and only when it is no larger than one sealed chunk.
TEST(FrameBufferTest, TheNextTransferStartsWithKeptBuffersAndAtMostOneTransfersWorthIsKept) {
    const std::uint8_t* given = nullptr;
    {
        FrameBuffer buffer;
        buffer.bytes().resize(kChunkFrameBytes);
        given = buffer.bytes().data();
    }
    {
        FrameBuffer again;
        EXPECT_EQ(again.bytes().data(), given);
        EXPECT_EQ(again.bytes().size(), kChunkFrameBytes);
        FrameBuffer oversized;
        oversized.bytes().resize(kChunkFrameBytes + 1);
    }
    {
        FrameBuffer next;
        FrameBuffer another;
        EXPECT_EQ(next.bytes().data(), given);
        EXPECT_EQ(another.bytes().capacity(), 0u) << "the oversized buffer was kept";
    }

    {
        auto many = std::make_unique<std::array<FrameBuffer, kChunksInFlight + 2>>();
        for (FrameBuffer& buffer : *many) buffer.bytes().resize(1000);
    }
    auto after = std::make_unique<std::array<FrameBuffer, kChunksInFlight + 2>>();
    std::size_t kept = 0;
    for (FrameBuffer& buffer : *after) kept += buffer.bytes().capacity() > 0 ? 1 : 0;
    EXPECT_EQ(kept, kChunksInFlight);
}

}  // namespace
}  // namespace fernlatch
