/*
 * Coalesces refresh requests: the first request in a turn posts one call, and later ones in that
 * turn are dropped.
 */
#include "FernLatchMenu/Windows/LaterRefresh.h"

#include <utility>

#include "DesktopPlatform/MainQueue.h"

namespace fernlatch::menu {

LaterRefresh::LaterRefresh(QObject* owner, std::function<void()> refresh)
    : QObject(owner), refresh_(std::move(refresh)) {}

void LaterRefresh::request() {
    if (requested_) return;
    requested_ = true;
    platform::MainQueue::post(this, [this] {
        // Cleared before the refresh runs, so a request made during the refresh schedules another
        // turn.
        requested_ = false;
        refresh_();
    });
}

}  // namespace fernlatch::menu
