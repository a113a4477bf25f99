// The main of a test program whose tests shape or cut the network between the desktop and a phone: the
// whole program runs in a network namespace of its own (LoopbackNamespace), entered before any thread
// starts, so that the engine's runtime, every simulated phone and every tool the tests run are inside, and
// the loopback is the tests' own to shape (ShapedLoopback). It needs root; without it the program runs no
// test and says why.
#include <gtest/gtest.h>

#include <exception>
#include <iostream>
#include <optional>

#include "Support/LoopbackNamespace.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as the build does to learn them) needs no network.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    std::optional<fernlatch::testing::LoopbackNamespace> network;
    try {
        network.emplace();
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    const fernlatch::testing::LoopbackNamespace::Entered inside(*network);
    return RUN_ALL_TESTS();
}
