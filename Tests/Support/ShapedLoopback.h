// The loopback of a test program's own network namespace (OwnNetworkMain.cpp) made a link between the
// desktop and a phone: packets of a Wi-Fi link's size, a pace and a queue as a busy link has them (the
// kernel's token bucket), or cut, every packet dropped, as a phone that left the network without a word.
//
//     ShapedLoopback link;                                  // a plain link of 1500-byte packets
//     link.pace(100'000, std::chrono::seconds(3));          // 100 kB/s, up to 3 s of bytes queued
//     link.cut();                                           // nothing passes either way any more
//
// Each of the program's connections crosses it both ways, as one Wi-Fi link carries both directions. Back
// to a plain loopback when it goes. Throws std::runtime_error when the kernel refuses a change.
#pragma once

#include <chrono>
#include <cstdint>

namespace fernlatch::testing {

class ShapedLoopback {
public:
    ShapedLoopback();
    ~ShapedLoopback();
    ShapedLoopback(const ShapedLoopback&) = delete;
    ShapedLoopback& operator=(const ShapedLoopback&) = delete;

    void pace(std::int64_t bytesPerSecond, std::chrono::milliseconds queue);
    void cut();
};

}  // namespace fernlatch::testing
