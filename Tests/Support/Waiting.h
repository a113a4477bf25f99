// How long a test waits for what it expects to happen: the tests' one wait limit.
//
//     return changed_.wait_for(lock, waitLimit, [&] { return done_ == 3; });
//
// The limit is only how long a failing test takes to fail: a passing one goes on as soon as its condition
// holds. It is generous because the tests run on a loaded two-core machine, under ASan too. A bound that is
// part of what a test checks (nothing happens within it, something ends soon enough) is the test's own and
// is named for what it means. Tests with Qt's event loop wait through SupportQt/Waiting.h.
#pragma once

#include <chrono>

namespace fernlatch::testing {

inline constexpr std::chrono::milliseconds waitLimit = std::chrono::seconds(60);

}  // namespace fernlatch::testing
