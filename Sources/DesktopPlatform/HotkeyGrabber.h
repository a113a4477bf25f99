// What the hot-key registry needs of the desktop: claiming key combinations for the whole session and
// hearing their presses. X11HotkeyGrabber is the desktop's; tests give GlobalHotkey a fake of their own.
//
//     grabber.setPressHandler([](HotkeyCombination pressed) { ... });
//     if (!grabber.grab({8, KeyModifiers::control | KeyModifiers::option})) tellTheUser();
//     grabber.release({8, KeyModifiers::control | KeyModifiers::option});
//
// A grab is all or nothing: a refused one leaves nothing claimed. A press is reported once however long
// the key is held. Main thread only; the handler runs there.
#pragma once

#include <functional>

#include "DesktopPlatform/KeyCodes.h"

namespace fernlatch::platform {

class HotkeyGrabber {
public:
    using PressHandler = std::function<void(HotkeyCombination)>;

    virtual ~HotkeyGrabber() = default;

    // False when the combination cannot be had: another program holds it, no key of the keyboard types
    // it, or there is no desktop to ask.
    virtual bool grab(HotkeyCombination combination) = 0;
    // False when there is no desktop to ask (no X display): every grab then fails.
    virtual bool available() const = 0;
    // Gives a grabbed combination back; any other combination is ignored.
    virtual void release(HotkeyCombination combination) = 0;
    // Replaces the handler of presses of grabbed combinations.
    virtual void setPressHandler(PressHandler handler) = 0;
};

}  // namespace fernlatch::platform
