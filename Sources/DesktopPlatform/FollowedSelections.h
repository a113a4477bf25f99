// What the clipboard and the primary selection of a desktop hold, as a client that follows them on a
// thread of its own read them, handed to the thread that uses them with a burst of changes folded into
// one notice.
//
//     FollowedSelections held([] { /* any thread: something changed since the last take() */ });
//     held.publish(Selection::clipboard, content);     // the client's thread
//     auto [clipboard, primary] = held.take();         // the user's thread, once told
//
// onChange is told on the first publish after a take() (and after construction) only, so however many
// changes come before the user takes them, it hears of them once and takes only the newest. Thread-safe;
// onChange runs on the publishing thread, outside the lock.
#pragma once

#include <array>
#include <functional>
#include <mutex>

#include "DesktopPlatform/SelectionClient.h"

namespace fernlatch::platform {

class FollowedSelections {
public:
    explicit FollowedSelections(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

    void publish(Selection selection, SelectionContent content);
    // Both contents, clipboard first.
    std::array<SelectionContent, 2> take();

private:
    std::function<void()> onChange_;
    std::mutex mutex_;
    std::array<SelectionContent, 2> held_;
    bool told_ = false;
};

}  // namespace fernlatch::platform
