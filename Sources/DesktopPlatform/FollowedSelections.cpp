/*
 * Holds the newest content of each selection under one lock and folds any number of publishes into
 * a single onChange notice per take().
 */
#include "DesktopPlatform/FollowedSelections.h"

namespace fernlatch::platform {

void FollowedSelections::publish(Selection selection, SelectionContent content) {
    bool tell = false;
    {
        const std::lock_guard lock(mutex_);
        held_[static_cast<std::size_t>(selection)] = std::move(content);
        // exchange yields the old flag, so only the first publish since the last take() notifies.
        tell = !std::exchange(told_, true);
    }
    if (tell && onChange_) onChange_();
}

std::array<SelectionContent, 2> FollowedSelections::take() {
    const std::lock_guard lock(mutex_);
    told_ = false;
    return held_;
}

}  // namespace fernlatch::platform
