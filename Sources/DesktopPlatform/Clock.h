// Time for the program's time-outs and windows of time, which tests move by hand.
//
//     Clock& clock = Clock::system();
//     const Clock::TimePoint until = clock.now() + std::chrono::seconds(120);
//     clock.after(std::chrono::seconds(55), this, [this] { decline(); });
//
// now() is a monotonic time, unaffected by changes of the wall clock. after() runs `fire` once on the
// main thread when `delay` has passed, unless `context` has been destroyed by then; a timer cannot be
// cancelled, so `fire` checks whether it still matters. Main thread only.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>

namespace fernlatch::platform {

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::milliseconds;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    virtual void after(Duration delay, QObject* context, std::function<void()> fire) = 0;

    // The steady clock and Qt's timers.
    static Clock& system();
};

}  // namespace fernlatch::platform
