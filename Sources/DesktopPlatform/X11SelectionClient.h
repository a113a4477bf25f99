// The CLIPBOARD and PRIMARY selections of an X display, followed by a client of its own: its own
// connection (xcb), its own window and its own thread, told of every change of owner by XFixes.
//
//     auto selections = X11SelectionClient::connect({.readLimit = 400001, .handOverWait = 2s,
//                                                    .onChange = [] { /* any thread */ }});
//     auto [clipboard, primary] = selections->take();          // what both hold now
//     selections->write("hello", [](bool placed) { ... });    // told on the client's thread
//
// A SelectionClient (SelectionClient.h says what each call does) that always offers the primary
// selection. The content of each change is asked of the new owner once: its targets, then its text
// (UTF8_STRING, text/plain, or Latin-1 STRING turned into UTF-8, incrementally where the owner sends it
// so) and a password manager's hint beside it; a newer change abandons the read under way, whose late
// answers are told apart by their time and property. A selection that a window of this process's toolkit
// owns (the toolkit's connection's resources) is never asked: the toolkit's `heldHere` runs instead, and
// its answer comes through tellHeldHere(). A write makes the client's window the CLIPBOARD owner and
// serves the text to whoever asks (a text longer than the server takes in one request is refused).
//
// `heldHere` runs on the client's thread too, and must not wait for it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DesktopPlatform/SelectionClient.h"

namespace fernlatch::platform {

class X11SelectionClient : public SelectionClient {
public:
    // The X resources one connection makes: its base under its mask.
    struct Resources {
        std::uint32_t base = 0;
        std::uint32_t mask = 0;  // 0: none known
    };

    // This process's toolkit, whose windows may own a selection: the resources of its connection, and what
    // runs in place of asking it.
    struct Toolkit {
        Resources resources;
        std::function<void(Selection selection, std::uint64_t order)> heldHere;
    };

    // The resources of an xcb connection (an xcb_connection_t) of this process.
    static Resources resourcesOf(void* xcbConnection);

    // Null where no X display is reached (DISPLAY) or it has no XFixes.
    static std::unique_ptr<X11SelectionClient> connect(Settings settings, Toolkit toolkit);
    // With no toolkit of this process on the display.
    static std::unique_ptr<X11SelectionClient> connect(Settings settings);
    ~X11SelectionClient() override;

    X11SelectionClient(const X11SelectionClient&) = delete;
    X11SelectionClient& operator=(const X11SelectionClient&) = delete;

    std::array<SelectionContent, 2> take() override;
    void write(std::string text, std::function<void(bool placed)> placed) override;
    void sync(std::function<void()> known) override;
    bool offersPrimary() const override { return true; }
    // The content of the toolkit's selection whose change of `order` heldHere told of; ignored when a later
    // change came meanwhile.
    void tellHeldHere(Selection selection, std::uint64_t order, SelectionContent content);

    class Connection;

private:
    explicit X11SelectionClient(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
};

}  // namespace fernlatch::platform
