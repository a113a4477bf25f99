// The send-clipboard hot key as the tray shell sees it: the action its presses run, and the notice for a
// key that another program holds. ClipboardHotkey.h is the one implementation and says what a press does.
//
//     if (key != nullptr) key->press();
//     notifier.message(ClipboardKey::unavailableTitle, ClipboardKey::unavailableBody(combo));
//
// Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "FernLatchMenu/Models/HotkeyCombo.h"

namespace fernlatch::menu {

class ClipboardKey {
public:
    static constexpr std::string_view unavailableTitle = "Shortcut unavailable";

    // "Ctrl+Alt+C is used by another app. Pick a different one in Settings › Shortcuts."
    static std::string unavailableBody(const HotkeyCombo& combo);

    virtual ~ClipboardKey() = default;

    virtual void press() = 0;
};

}  // namespace fernlatch::menu
