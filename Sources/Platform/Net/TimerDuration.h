// Converts the engine's timeouts, seconds as doubles, into a timer duration without overflow: values
// that are not positive (NaN included) become zero, and values beyond half the clock's range (infinity
// included) are cut there, leaving room to add them to the current time.
#pragma once

#include <asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>

namespace fernlatch::platform {

inline asio::steady_timer::duration timerDuration(std::chrono::duration<double> seconds) {
    using Target = asio::steady_timer::duration;
    constexpr auto longest = std::chrono::duration<double>(Target::max()) / 2;
    if (!(seconds > seconds.zero())) {
        return Target::zero();
    }
    return std::chrono::duration_cast<Target>(std::min(seconds, longest));
}

}  // namespace fernlatch::platform
