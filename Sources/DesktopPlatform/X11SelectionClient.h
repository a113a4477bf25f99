// The CLIPBOARD and PRIMARY selections of an X display, followed by a client of its own: its own
// connection (xcb), its own window and its own thread, told of every change of owner by XFixes.
//
//     auto selections = X11SelectionClient::connect({.readLimit = 400001, .handOverWait = 2s,
//                                                    .onChange = [] { /* any thread */ }});
//     auto [clipboard, primary] = selections->take();          // what both hold now
//     selections->write("hello", [](bool placed) { ... });    // told on the client's thread
//
// Each change is published at once as `reading` (FollowedSelections.h folds a burst into one notice), and
// its content is asked of the new owner once: its targets, then its text (UTF8_STRING, text/plain, or
// Latin-1 STRING turned into UTF-8, incrementally where the owner sends it so, at most readLimit bytes
// kept) and a password manager's hint beside it. An owner that has not handed it all over within
// handOverWait leaves it `notHandedOver`; a newer change abandons the read under way, whose late answers
// are told apart by their time and property. A selection that a window of this process's toolkit owns
// (its connection's `local` resources) is never asked: `heldHere` runs instead, and the
// toolkit's answer comes through tellHeldHere(). A write makes the client's window the CLIPBOARD owner,
// serves the text as UTF-8 to whoever asks (a text longer than the server takes in one request is refused),
// publishes it and then tells whether the server made the window the owner.
//
// Qt-free. Every call may come from any thread; `onChange`, `heldHere`, `placed` and `known` run on the
// client's thread and must not wait for it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DesktopPlatform/FollowedSelections.h"

namespace fernlatch::platform {

class X11SelectionClient {
public:
    // The X resources one connection makes: its base under its mask.
    struct Resources {
        std::uint32_t base = 0;
        std::uint32_t mask = 0;  // 0: none known
    };

    struct Settings {
        std::size_t readLimit = 0;
        std::chrono::milliseconds handOverWait{0};
        std::function<void()> onChange;
        Resources local;  // those of the toolkit's connection
        std::function<void(Selection selection, std::uint64_t order)> heldHere;
    };

    // The resources of an xcb connection (an xcb_connection_t) of this process.
    static Resources resourcesOf(void* xcbConnection);

    // Null where no X display is reached (DISPLAY) or it has no XFixes.
    static std::unique_ptr<X11SelectionClient> connect(Settings settings);
    ~X11SelectionClient();

    X11SelectionClient(const X11SelectionClient&) = delete;
    X11SelectionClient& operator=(const X11SelectionClient&) = delete;

    // The clipboard's content, then the primary selection's; a server that went away leaves both none.
    std::array<SelectionContent, 2> take();
    void write(std::string text, std::function<void(bool placed)> placed);
    // Runs `known` on the client's thread once the server has answered: every change of owner it told of
    // before the call has been published by then.
    void sync(std::function<void()> known);
    // The content of the toolkit's selection whose change of `order` heldHere told of; ignored when a later
    // change came meanwhile.
    void tellHeldHere(Selection selection, std::uint64_t order, SelectionContent content);

    class Connection;

private:
    explicit X11SelectionClient(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
};

}  // namespace fernlatch::platform
