// How long a test waits for what it expects to happen: the tests' one wait limit.
//
//     return changed_.wait_for(lock, waitLimit, [&] { return done_ == 3; });
//     ASSERT_TRUE(pollUntil([&] { return std::filesystem::exists(record); }));
//
// The limit is only how long a failing test takes to fail: a passing one goes on as soon as its condition
// holds. It is generous because the tests run on a loaded two-core machine, under ASan too. A bound that is
// part of what a test checks (nothing happens within it, something ends soon enough) is the test's own and
// is named for what it means. Tests with Qt's event loop wait through SupportQt/Waiting.h.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace fernlatch::testing {

inline constexpr std::chrono::milliseconds waitLimit = std::chrono::seconds(60);

// Looks at `holds` until it does; false when it does not within waitLimit. For a test with neither an
// event loop nor a condition variable to wait on: the pause between looks grows from 1 ms to 10 ms, so a
// quick change is seen at once and a slow one costs little.
inline bool pollUntil(const std::function<bool()>& holds) {
    constexpr std::chrono::milliseconds longestPause(10);
    const auto giveUp = std::chrono::steady_clock::now() + waitLimit;
    for (std::chrono::milliseconds pause(1); !holds(); pause = std::min(2 * pause, longestPause)) {
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

}  // namespace fernlatch::testing
