// How many of the program's own windows are open.
//
//     DockPresence::windowOpened();   // a window was shown that was not visible
//     DockPresence::windowClosed();   // it closed
//
// The program is a tray program: it has no window of its own at rest and is not in the task bar. The
// windows it opens (settings, welcome) are ordinary top-level windows, which the desktop lists in the task
// bar and task switcher for as long as they are open; this counter tells whether any of them is open. A
// window that is minimised is still open. The count never goes below zero. Main thread only.
#pragma once

namespace fernlatch::platform {

class DockPresence {
public:
    static void windowOpened();
    // A close without a matching open leaves the count at zero.
    static void windowClosed();
    static int openCount();
};

}  // namespace fernlatch::platform
