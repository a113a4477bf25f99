/*
 * Takes the screen's system-tray selection with a 1×1 window on an Xlib connection of its own,
 * announces it to the root window's clients with MANAGER, then reads that connection for dock
 * requests. readEvents takes only the events already queued on the connection, and
 * waitForDockRequest runs it at each check until a request has arrived.
 */
#include "SupportQt/FakeXEmbedTray.h"

#include <stdexcept>
#include <string>

#include "SupportQt/Waiting.h"

// After the Qt headers, whose names Xlib's macros would replace.
#include <X11/Xlib.h>

namespace fernlatch::testing {

namespace {

// The system-tray protocol's opcode of a dock request.
constexpr long requestDock = 0;

}  // namespace

FakeXEmbedTray::FakeXEmbedTray() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("the tray's X client cannot connect");
    const int screen = DefaultScreen(display_);
    const Window root = RootWindow(display_, screen);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    opcodeAtom_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    // The selection is named after the screen number, e.g. "_NET_SYSTEM_TRAY_S0" for screen 0.
    const Atom selection = XInternAtom(display_, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
    XSetSelectionOwner(display_, selection, window_, CurrentTime);
    // The selection is checked before MANAGER is sent, since the message names this window as the
    // owner; on failure the connection is closed before throwing.
    if (XGetSelectionOwner(display_, selection) != window_) {
        XCloseDisplay(display_);
        throw std::runtime_error("another tray holds the screen's tray selection");
    }
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(display_, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(display_, root, False, StructureNotifyMask, &manager);
    XFlush(display_);
}

FakeXEmbedTray::~FakeXEmbedTray() {
    // Closing the connection destroys the window, and the selection goes with it.
    XCloseDisplay(display_);
}

bool FakeXEmbedTray::waitForDockRequest() {
    return waitUntil([this] {
        readEvents();
        return !docked_.empty();
    });
}

void FakeXEmbedTray::readEvents() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // A dock request carries its opcode in data.l[1] and the icon's window in data.l[2]; every
        // other event is read and dropped.
        if (event.type == ClientMessage && event.xclient.message_type == opcodeAtom_ &&
            event.xclient.data.l[1] == requestDock)
            docked_.push_back(static_cast<unsigned long>(event.xclient.data.l[2]));
    }
}

}  // namespace fernlatch::testing
