// The error a call throws, for tests that check its case and exact text:
//
//     auto error = thrownBy<NoiseError>([&] { handshake.readMessage(bytes); });
//     EXPECT_EQ(error.errorCase(), NoiseErrorCase::decrypt);
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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

// Checks that fn throws Error with the given case and exact text.
template <class Error, class Fn>
void expectError(Fn&& fn, typename Error::Case expectedCase, const std::string& expectedText) {
    try {
        fn();
        ADD_FAILURE() << "expected the error \"" << expectedText << "\"";
    } catch (const Error& error) {
        EXPECT_EQ(error.errorCase(), expectedCase);
        EXPECT_EQ(std::string(error.what()), expectedText);
    }
}

}  // namespace fernlatch::testing
