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
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fernlatch::platform {

enum class Selection { clipboard, primary };

struct SelectionContent {
    enum class State { none, held, reading, notHandedOver };

    State state = State::none;
    std::string text;                // held: the text, cut at the client's read limit
    std::vector<std::string> types;  // the types on offer (MIME types, and an X11 owner's text targets)
    std::string passwordHint;        // the value of passwordHintType where it is on offer ("secret")
    // The order of the change among the client's changes of both selections; 0 for what was found at start.
    std::uint64_t order = 0;

    // A password manager's mark of KDE's that the desktop offers beside the text.
    static constexpr char passwordHintType[] = "x-kde-passwordManagerHint";

    friend bool operator==(const SelectionContent&, const SelectionContent&) = default;
};

class FollowedSelections {
public:
    explicit FollowedSelections(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

    void publish(Selection selection, SelectionContent content);
    // Both contents, clipboard first.
    std::array<SelectionContent, 2> take();
    // The order of the selection's content published last.
    std::uint64_t order(Selection selection);

private:
    std::function<void()> onChange_;
    std::mutex mutex_;
    std::array<SelectionContent, 2> held_;
    bool told_ = false;
};

}  // namespace fernlatch::platform
