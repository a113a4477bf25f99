#include "DesktopPlatform/X11HotkeyGrabber.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Platform/Log.h"

// After the Qt headers: Xlib defines macros (None, KeyPress, Bool, ...) that Qt's headers use as names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace fernlatch::platform {

namespace {

const Logger log("hotkeys");

// Collects the X server's errors for one connection while it lives. Xlib reports errors through one
// handler for the whole process, so the trap is installed only around its own requests and hands any
// other connection's errors to the handler it replaced (Qt's, when Qt uses Xlib).
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display), previous_(XSetErrorHandler(&ErrorTrap::handle)) {
        current = this;
    }
    ~ErrorTrap() {
        XSetErrorHandler(previous_);
        current = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits until the server has answered every request sent so far, then tells whether any failed.
    bool failed() {
        XSync(display_, False);
        return failed_;
    }

private:
    static int handle(Display* display, XErrorEvent* error) {
        if (current != nullptr && display == current->display_) {
            current->failed_ = true;
            return 0;
        }
        return current != nullptr && current->previous_ != nullptr ? current->previous_(display, error) : 0;
    }

    static inline ErrorTrap* current = nullptr;  // main thread only, like every Xlib call of the program
    Display* display_;
    XErrorHandler previous_;
    bool failed_ = false;
};

}  // namespace

namespace {

// In a Wayland session the X display is a compatibility server: it grants grabs, but hears only the keys
// typed into its own X programs, so a grab there would look registered and never fire.
bool waylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland != nullptr && *wayland != '\0';
}

}  // namespace

X11HotkeyGrabber::X11HotkeyGrabber(QObject* parent)
    : QObject(parent), display_(waylandSession() ? nullptr : XOpenDisplay(nullptr)) {
    if (waylandSession()) {
        log.info("a Wayland session: X key grabs would hear only X programs; global hot keys are unavailable");
        return;
    }
    if (display_ == nullptr) {
        log.info("no X display: global hot keys are unavailable");
        return;
    }
    // A held key then repeats its press without releases in between, which tells repeats from presses.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    numLockMask_ = XkbKeysymToModifiers(display_, XK_Num_Lock);
    if (numLockMask_ == 0) numLockMask_ = Mod2Mask;
    notifier_ = new QSocketNotifier(ConnectionNumber(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11HotkeyGrabber::readEvents);
}

X11HotkeyGrabber::~X11HotkeyGrabber() {
    if (display_ == nullptr) return;
    delete notifier_;         // before its descriptor closes
    XCloseDisplay(display_);  // the server drops the connection's grabs
}

bool X11HotkeyGrabber::grab(HotkeyCombination combination) {
    if (display_ == nullptr) return false;
    const std::optional<std::uint32_t> keysym = keysymForKeyCode(combination.keyCode);
    if (!keysym) return false;
    const KeyCode code = XKeysymToKeycode(display_, *keysym);
    if (code == 0) return false;
    const X11Key key{code, x11ModifiersForMask(combination.modifiers)};
    if (grabbed_.contains(key)) return false;
    if (!changeGrabs(key, true)) {
        changeGrabs(key, false);  // removes only the grabs this connection got
        log.info("a hot key is held by another program");
        return false;
    }
    grabbed_.emplace(key, combination);
    return true;
}

void X11HotkeyGrabber::release(HotkeyCombination combination) {
    // Found by the combination, not by the keyboard map, which may have changed since the grab.
    const auto found = std::ranges::find(grabbed_, combination, [](const auto& entry) { return entry.second; });
    if (found == grabbed_.end()) return;
    const X11Key key = found->first;
    grabbed_.erase(found);
    held_.erase(key.first);
    changeGrabs(key, false);
}

void X11HotkeyGrabber::setPressHandler(PressHandler handler) {
    onPress_ = std::move(handler);
}

bool X11HotkeyGrabber::changeGrabs(X11Key key, bool grab) {
    const Window root = DefaultRootWindow(display_);
    const unsigned int locks[] = {0, LockMask, numLockMask_, LockMask | numLockMask_};
    ErrorTrap trap(display_);
    for (unsigned int lock : locks) {
        if (grab) {
            XGrabKey(display_, static_cast<int>(key.first), key.second | lock, root, False, GrabModeAsync,
                     GrabModeAsync);
        } else {
            XUngrabKey(display_, static_cast<int>(key.first), key.second | lock, root);
        }
    }
    const bool accepted = !trap.failed();
    // The round trip may have queued events that the socket will not announce again.
    QMetaObject::invokeMethod(this, &X11HotkeyGrabber::readEvents, Qt::QueuedConnection);
    return accepted;
}

void X11HotkeyGrabber::readEvents() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyRelease) {
            held_.erase(event.xkey.keycode);
            continue;
        }
        if (event.type != KeyPress) continue;
        const X11Key key{event.xkey.keycode, event.xkey.state & ~(LockMask | numLockMask_)};
        const auto found = grabbed_.find(key);
        if (found == grabbed_.end() || !held_.insert(key.first).second) continue;
        if (onPress_) onPress_(found->second);
    }
}

}  // namespace fernlatch::platform
