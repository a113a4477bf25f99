#include "FernLatchMenu/Tray/X11FocusWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <utility>

// After the Qt headers, whose names Xlib's macros would replace.
#include <X11/Xlib.h>

namespace fernlatch::menu {

X11FocusWatch::X11FocusWatch(std::function<void()> left) {
    settle_.setSingleShot(true);
    settle_.setInterval(settleTime);
    QObject::connect(&settle_, &QTimer::timeout, std::move(left));
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr) return;
    root_ = DefaultRootWindow(display);
    // Added to what the toolkit asks of the root window, which a plain selection would replace.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root_, &attributes);
    XSelectInput(display, root_, attributes.your_event_mask | FocusChangeMask);
    XFlush(display);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11FocusWatch::~X11FocusWatch() {
    if (root_ != 0) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11FocusWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto type = static_cast<const xcb_generic_event_t*>(message)->response_type & ~0x80;
    if (type != XCB_FOCUS_IN && type != XCB_FOCUS_OUT) return false;
    // Focus events share one layout.
    const auto* focus = static_cast<const xcb_focus_in_event_t*>(message);
    if (focus->event != root_) return false;
    if (focus->detail != XCB_NOTIFY_DETAIL_NONE && focus->detail != XCB_NOTIFY_DETAIL_POINTER_ROOT) return false;
    // In: the focus went to none. Out: it left none for a window.
    if (type == XCB_FOCUS_IN) {
        settle_.start();
    } else {
        settle_.stop();
    }
    return false;
}

}  // namespace fernlatch::menu
