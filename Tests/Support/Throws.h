// The error a call throws, for tests that check its case and exact text:
//
//     auto error = thrownBy<NoiseError>([&] { handshake.readMessage(bytes); });
//     EXPECT_EQ(error.errorCase(), NoiseErrorCase::decrypt);
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>

namespace fernlatch::testing {

// Fails the test when fn returns normally, and rethrows any other exception.
template <class Error, class Fn>
Error thrownBy(Fn&& fn) {
    try {
        fn();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "the call did not throw";
    throw std::logic_error("the call did not throw");
}

}  // namespace fernlatch::testing
