// Buffers for the frames of file bytes, kept from one transfer to the next. A transfer holds
// kChunksInFlight of them on each side, a few megabytes; allocating them anew for each transfer faults in,
// zeroes and unmaps that much memory every time, which costs a small file about as much as moving its
// bytes. A FrameBuffer starts with a kept buffer when one is free and keeps its own when destroyed, while
// fewer than kChunksInFlight are kept and it is no larger than one sealed chunk, so what stays allocated
// between transfers is bounded. Any thread.
#pragma once

#include "Platform/Bytes.h"

namespace fernlatch {

class FrameBuffer {
public:
    FrameBuffer();
    ~FrameBuffer();

    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    Bytes& bytes() noexcept { return bytes_; }

private:
    Bytes bytes_;
};

}  // namespace fernlatch
