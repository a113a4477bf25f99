// The clipboard and the primary selection of a Wayland seat for a program that does not have the keyboard
// focus: a client of the compositor's data-control manager (ext_data_control_manager_v1, else
// zwlr_data_control_manager_v1) on a connection of its own, served by a thread of its own.
//
//     auto clipboard = DataControlClipboard::connect({.readLimit = 400001, .handOverWait = 2s,
//                                                     .onChange = [] { /* any thread */ }});
//     auto [onClipboard, selected] = clipboard->take();       // what both hold now
//     clipboard->write("hello", [](bool placed) { ... });    // told on the client's thread
//
// It follows both selections as the compositor announces them and reads each new text once, as it comes
// (FollowedSelections.h folds a burst of changes into one notice). A change is published at once as
// `reading`, with the types on offer, so no older text stands for it; then as `held` with the text (at
// most readLimit bytes, the rest left unread) and a password manager's hint read beside it, or as
// `notHandedOver` when its owner has not handed the text over within handOverWait. A write offers the
// text as plain UTF-8, answers every paste from the client's thread, publishes the text as the
// clipboard's content and then tells whether the compositor made it the selection (no other selection
// replaced it before the compositor answered). Requests go through the client headers wayland-scanner
// makes from protocols/, so a request of a wrong shape does not compile.
//
// Qt-free. Every call may come from any thread; `onChange`, `placed` and `known` run on the client's thread
// and must not wait for it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "DesktopPlatform/FollowedSelections.h"

namespace fernlatch::platform {

class DataControlClipboard {
public:
    struct Settings {
        std::size_t readLimit = 0;
        std::chrono::milliseconds handOverWait{0};
        std::function<void()> onChange;
    };

    // Null where there is no Wayland display, or its compositor has no data-control manager or no seat.
    static std::unique_ptr<DataControlClipboard> connect(Settings settings);
    // Whether connect() would give a clipboard, without following it.
    static bool available();
    ~DataControlClipboard();

    DataControlClipboard(const DataControlClipboard&) = delete;
    DataControlClipboard& operator=(const DataControlClipboard&) = delete;

    // The clipboard's content, then the primary selection's; a compositor that went away leaves both none.
    std::array<SelectionContent, 2> take();
    void write(std::string text, std::function<void(bool placed)> placed);
    // Runs `known` on the client's thread once the compositor has answered: every change it announced
    // before the call has been published by then.
    void sync(std::function<void()> known);
    // Whether the compositor hands out the primary selection (the text selected last) too.
    bool offersPrimary() const;

    class Connection;

private:
    explicit DataControlClipboard(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
};

}  // namespace fernlatch::platform
