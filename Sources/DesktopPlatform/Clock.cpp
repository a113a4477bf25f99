#include "DesktopPlatform/Clock.h"

#include <QTimer>

namespace fernlatch::platform {

namespace {

class SystemClock : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    void after(Duration delay, QObject* context, std::function<void()> fire) override {
        QTimer::singleShot(delay, context, std::move(fire));
    }
};

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

}  // namespace fernlatch::platform
