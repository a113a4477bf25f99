// A client that follows a desktop's clipboard and primary selection on a connection and a thread of its
// own, whichever protocol it speaks: DataControlClipboard.h on a Wayland compositor with a data-control
// manager, X11SelectionClient.h on an X display.
//
//     std::unique_ptr<SelectionClient> client = DataControlClipboard::connect(
//         {.readLimit = 400001, .handOverWait = 2s, .onChange = [] { /* any thread */ }});
//     auto [clipboard, primary] = client->take();          // what both hold now
//     client->write("hello", [](bool placed) { ... });    // told on the client's thread
//     client->sync([] { ... });                            // every change told before is published
//
// Each change of either selection is published at once as `reading`, with the types on offer where the
// protocol tells them, so no older text stands for it (FollowedSelections.h folds a burst of changes into
// one onChange); then as `held` with its text (at most readLimit bytes, the rest left unread) and a password
// manager's hint read beside it, or as `notHandedOver` when its owner has not handed the text over within
// handOverWait. A write serves the text as UTF-8 to whoever pastes, publishes it as the clipboard's
// content and then tells whether the desktop made the client the clipboard's owner.
//
// Qt-free. Every call may come from any thread; `onChange`, `placed` and `known` run on the client's thread
// and must not wait for it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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

class SelectionClient {
public:
    struct Settings {
        std::size_t readLimit = 0;
        std::chrono::milliseconds handOverWait{0};
        std::function<void()> onChange;
    };

    virtual ~SelectionClient() = default;

    // The clipboard's content, then the primary selection's; a desktop that went away leaves both none.
    virtual std::array<SelectionContent, 2> take() = 0;
    virtual void write(std::string text, std::function<void(bool placed)> placed) = 0;
    // Runs `known` on the client's thread once the desktop has answered: every change it told of before the
    // call has been published by then.
    virtual void sync(std::function<void()> known) = 0;
    // Whether the desktop hands out the primary selection (the text selected last) too.
    virtual bool offersPrimary() const = 0;
};

}  // namespace fernlatch::platform
