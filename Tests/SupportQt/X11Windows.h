// The windows on the test's X server as another client sees them, for tests that run a program in a
// process of its own: a user looking for a window by its title and closing it, and a count of the windows
// that were shown since a point in time, for checking that a program showed none.
//
//     X11Windows windows;                                   // counts from here
//     auto welcome = windows.waitForWindow("Welcome to FernLatch");
//     windows.closeAsUser(*welcome);                         // as the close button of a window manager
//     EXPECT_EQ(windows.shownCount(), 1);
//
// Windows are the top-level windows of the server, named by their _NET_WM_NAME (or WM_NAME). Menus and
// tooltips, which bypass the window manager, are not counted. Main thread of the test only.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "Support/Waiting.h"

namespace fernlatch::testing {

class X11Windows {
public:
    using Window = unsigned long;

    // Connects to $DISPLAY; throws std::runtime_error when it cannot.
    X11Windows();
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    // A shown window titled `title`, waiting up to `timeout` for one to appear.
    std::optional<Window> waitForWindow(const std::string& title, std::chrono::milliseconds timeout = waitLimit);
    // True while a window titled `title` is shown.
    bool isShown(const std::string& title);
    // Asks the window's program to close it (WM_DELETE_WINDOW), as a window manager does for the user.
    void closeAsUser(Window window);
    // How many top-level windows were shown (mapped) since this object was made, by any program.
    int shownCount();

private:
    struct Display;
    Display* display_;
    int shown_ = 0;
};

}  // namespace fernlatch::testing
