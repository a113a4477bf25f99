// News of something that may change many times a second (a burst of files), told at the pace a person
// can follow: at once when the last telling was `spacing` ago or more, else once that much has passed,
// with every change made meanwhile. The last change is always told.
//
//     PacedNews news(clock, this, [this] { show(); });
//     news.changed();    // shows now, or at most `spacing` later
//     news.flush();      // shows now what waits, if anything
//
// `tell` runs on the main thread, never after `context` has gone. Main thread only; the clock must outlive
// the news.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

#include "DesktopPlatform/Clock.h"

namespace fernlatch::menu {

class PacedNews {
public:
    // A few a second.
    static constexpr std::chrono::milliseconds spacing{250};

    PacedNews(platform::Clock& clock, QObject* context, std::function<void()> tell);

    PacedNews(const PacedNews&) = delete;
    PacedNews& operator=(const PacedNews&) = delete;

    void changed();
    // Tells at once when a change waits.
    void flush();
    // Tells at once, whether a change waits or not.
    void tellNow();

private:
    // Tells what waits once `spacing` has passed since the last telling.
    void wait();

    platform::Clock& clock_;
    QObject* const context_;
    const std::function<void()> tell_;
    std::optional<platform::Clock::TimePoint> toldAt_;
    bool waiting_ = false;  // a change is not told yet
    bool timerSet_ = false;
};

}  // namespace fernlatch::menu
