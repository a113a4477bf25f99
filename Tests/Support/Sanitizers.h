// Whether this test program runs under AddressSanitizer (and UndefinedBehaviorSanitizer beside it), for the
// few tests whose conditions the sanitizers change: they probe memory through a pipe, so a process without
// free descriptors makes their checks fail by themselves, and they take a fault before the program's own
// handler does.
//
//     if (testing::underSanitizers) GTEST_SKIP() << "…";
#pragma once

namespace fernlatch::testing {

// g++ defines __SANITIZE_ADDRESS__; clang 14 tells only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool underSanitizers = true;
#elif defined(__has_feature)
inline constexpr bool underSanitizers = __has_feature(address_sanitizer);
#else
inline constexpr bool underSanitizers = false;
#endif

}  // namespace fernlatch::testing
