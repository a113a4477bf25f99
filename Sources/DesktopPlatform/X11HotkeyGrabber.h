// Hot keys of the X11 session: passive key grabs on the root window of the display named by DISPLAY.
//
//     GlobalHotkey hotkeys(std::make_unique<X11HotkeyGrabber>());   // what GlobalHotkey() does
//
// It keeps an X connection of its own and reads its events through a socket notifier on the thread that
// made it (the main thread). A combination is grabbed on the key that types its keysym in the current
// keyboard map, once for each state of Caps Lock and Num Lock, so that neither lock stops the hot key; the
// X server's refusal of any of the four (another client holds it) is caught after a round trip and undoes
// the other three. Auto-repeat of a held key is not a new press. Without an X display, or in a Wayland
// session (WAYLAND_DISPLAY set), the constructor logs so once and every grab is refused; the rest of the
// program is not affected.
#pragma once

#include <QObject>

#include <map>
#include <set>
#include <utility>

#include "DesktopPlatform/HotkeyGrabber.h"

struct _XDisplay;
class QSocketNotifier;

namespace fernlatch::platform {

class X11HotkeyGrabber : public QObject, public HotkeyGrabber {
    Q_OBJECT
public:
    explicit X11HotkeyGrabber(QObject* parent = nullptr);
    ~X11HotkeyGrabber() override;

    bool grab(HotkeyCombination combination) override;
    bool available() const override { return display_ != nullptr; }
    void release(HotkeyCombination combination) override;
    void setPressHandler(PressHandler handler) override;

private:
    // An X key code and X modifier state, without the lock bits.
    using X11Key = std::pair<unsigned int, unsigned int>;

    // Grabs or ungrabs the key in all four lock states; true when the X server accepted every request.
    bool changeGrabs(X11Key key, bool grab);
    void readEvents();

    _XDisplay* display_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    unsigned int numLockMask_ = 0;
    std::map<X11Key, HotkeyCombination> grabbed_;
    std::set<unsigned int> held_;  // X key codes of grabbed keys that are down
    PressHandler onPress_;
};

}  // namespace fernlatch::platform
