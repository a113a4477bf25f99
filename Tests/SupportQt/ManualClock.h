// A clock that moves only when the test says so, for time-outs and windows of time of seconds or minutes.
//
//     ManualClock clock;
//     ReceiveApproval approval(preferences, prompter, sounds, clock);
//     clock.advance(std::chrono::seconds(54));   // nothing due yet
//     clock.advance(std::chrono::seconds(1));    // the 55 s timer fires, here and now
//
// advance() moves now() forward and runs every timer that falls due on the way, in the order of their
// times (timers of the same time in the order they were set), each at its own time; a timer that a fired
// one sets is run too when it falls due within the same advance. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

#include "DesktopPlatform/Clock.h"

namespace fernlatch::testing {

class ManualClock : public platform::Clock {
public:
    TimePoint now() const override { return now_; }

    void after(Duration delay, QObject* context, std::function<void()> fire) override {
        timers_.push_back({now_ + delay, next_++, QPointer<QObject>(context), std::move(fire)});
    }

    void advance(Duration by) {
        const TimePoint until = now_ + by;
        while (true) {
            auto due = timers_.end();
            for (auto timer = timers_.begin(); timer != timers_.end(); ++timer) {
                if (timer->at <= until && (due == timers_.end() || timer->at < due->at ||
                                           (timer->at == due->at && timer->order < due->order))) {
                    due = timer;
                }
            }
            if (due == timers_.end()) break;
            Timer timer = std::move(*due);
            timers_.erase(due);
            now_ = timer.at;
            if (!timer.context.isNull()) timer.fire();
        }
        now_ = until;
    }

private:
    struct Timer {
        TimePoint at;
        std::uint64_t order;
        QPointer<QObject> context;
        std::function<void()> fire;
    };

    TimePoint now_{std::chrono::hours(1)};
    std::uint64_t next_ = 0;
    std::vector<Timer> timers_;
};

}  // namespace fernlatch::testing
