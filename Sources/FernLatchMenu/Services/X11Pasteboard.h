// The clipboard of an X display, in an X11 session and on a Wayland desktop that bridges its clipboard to
// X clients (GNOME, where main() makes the program one): DesktopPlatform/X11SelectionClient.h, which
// follows CLIPBOARD and PRIMARY on its own connection and thread and owns CLIPBOARD for the program's
// writes. A selection that Qt's own clipboard owns (a widget's Copy, text selected in a window of the
// program) is read from Qt's own data on the main thread, never asked of the X server's other end.
//
//     if (auto pasteboard = X11Pasteboard::connect(ClipboardService::readLimit)) ...
//
// Setting it reports whether the client's window became the owner. Main thread only, after QApplication
// on the "xcb" platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "DesktopPlatform/X11SelectionClient.h"
#include "FernLatchMenu/Services/FollowedPasteboard.h"

namespace fernlatch::menu {

class X11Pasteboard : public FollowedPasteboard {
public:
    // Null where Qt does not run on X, or the X display has no XFixes.
    static std::unique_ptr<X11Pasteboard> connect(std::size_t readLimit);

private:
    explicit X11Pasteboard(std::size_t readLimit) : readLimit_(readLimit) {}
    // Tells the client what Qt's own clipboard holds for `selection`, read on the main thread.
    void tellQtsOwn(platform::Selection selection, std::uint64_t order);

    std::size_t readLimit_;
    platform::X11SelectionClient* x11_ = nullptr;  // the client, which the FollowedPasteboard owns
};

}  // namespace fernlatch::menu
