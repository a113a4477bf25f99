/*
 * Watches the X server through a second Xlib connection of its own. The constructor opens it,
 * installs an error handler that drops every error, and subscribes to the root window's
 * substructure events. shownCount() drains those events and adds each MapNotify of a window
 * without override_redirect to shown_, so the count starts at construction. waitForWindow() and
 * isShown() poll instead: they list the root's viewable children and compare each one's title.
 */
#include "SupportQt/X11Windows.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fernlatch::testing {

// Wraps the Xlib connection so that the header needs no Xlib include. X11Windows owns both the
// wrapper and the connection.
struct X11Windows::Display {
    ::Display* connection;
};

namespace {

std::string titleOf(::Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::string title;
    // Accepts _NET_WM_NAME only as 8-bit UTF8_STRING, reading at most 1024 32-bit units (4096
    // bytes). Any other type, or an empty value, falls through to WM_NAME.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &remaining, &data) ==
            Success &&
        data != nullptr && type == utf8 && format == 8) {
        title.assign(reinterpret_cast<const char*>(data), count);
    }
    // XGetWindowProperty can return data even when the type does not match, so it is freed in
    // either case.
    if (data != nullptr) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        title = name;
        XFree(name);
    }
    // Empty when the window has neither name.
    return title;
}

std::vector<Window> shownTopLevels(::Display* display) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> shown;
    // The root's direct children, in stacking order. A failed query gives an empty list.
    if (XQueryTree(display, XDefaultRootWindow(display), &root, &parent, &children, &count) == 0) return shown;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // IsViewable requires the window and all its ancestors to be mapped. A window that went
        // after the query fails here, and its error is dropped.
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable) {
            shown.push_back(children[i]);
        }
    }
    if (children != nullptr) XFree(children);
    return shown;
}

// Windows may go while they are being looked at; their errors are not the test's.
int ignoreErrors(::Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

X11Windows::X11Windows() : display_(new Display{XOpenDisplay(nullptr)}) {
    if (display_->connection == nullptr) {
        delete display_;
        throw std::runtime_error("X11Windows: cannot open the X display");
    }
    // Process-wide. It replaces Xlib's default handler, which ends the program on errors such as
    // BadWindow from a window that vanished mid-query.
    XSetErrorHandler(ignoreErrors);
    // SubstructureNotifyMask on the root reports a MapNotify for every top-level window that any
    // client maps.
    XSelectInput(display_->connection, XDefaultRootWindow(display_->connection), SubstructureNotifyMask);
    // Synced so that the selection is in force when the constructor returns; maps after this point
    // are counted.
    XSync(display_->connection, False);
}

X11Windows::~X11Windows() {
    XCloseDisplay(display_->connection);
    delete display_;
}

std::optional<X11Windows::Window> X11Windows::waitForWindow(const std::string& title,
                                                            std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (Window window : shownTopLevels(display_->connection)) {
            if (titleOf(display_->connection, window) == title) return window;
        }
        // The windows are checked before the deadline test, so a zero timeout still looks once.
        // After that it polls every 20 ms.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool X11Windows::isShown(const std::string& title) {
    for (Window window : shownTopLevels(display_->connection)) {
        if (titleOf(display_->connection, window) == title) return true;
    }
    return false;
}

void X11Windows::closeAsUser(Window window) {
    ::Display* display = display_->connection;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // XFlush sends the event without waiting for any reply or for the window to close.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

int X11Windows::shownCount() {
    ::Display* display = display_->connection;
    // XSync first brings every event up to now into the queue. A window mapped twice counts twice,
    // and shown_ keeps growing across calls.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect) ++shown_;
    }
    return shown_;
}

}  // namespace fernlatch::testing
