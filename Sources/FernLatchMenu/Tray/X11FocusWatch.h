// Whether the X input focus leaves every X window: in a Wayland session it does so when the compositor gives
// the focus to a Wayland window, which an X client sees as the focus going to none (the root window hears of
// it, whichever window had it).
//
//     X11FocusWatch watch([] { ... });   // called on the main thread each time
//
// A window shown without the focus (GNOME gives none to a window that opens while its overview shows) has
// none to lose when another window takes it; this watch still tells when that window is a Wayland one. The
// focus must stay on none for settleTime: a compositor that moves it from one X window to another may pass
// it through none on the way. A move between two X windows is not told. Nothing is watched outside X11 (no
// QX11Application). Main thread only.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QTimer>

#include <chrono>
#include <functional>

namespace fernlatch::menu {

class X11FocusWatch : public QAbstractNativeEventFilter {
public:
    static constexpr std::chrono::milliseconds settleTime{400};

    explicit X11FocusWatch(std::function<void()> left);
    ~X11FocusWatch() override;
    X11FocusWatch(const X11FocusWatch&) = delete;
    X11FocusWatch& operator=(const X11FocusWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    unsigned long root_ = 0;
    QTimer settle_;  // runs while the focus is on none
};

}  // namespace fernlatch::menu
