// A keyboard shortcut: the place of a key and the modifiers held with it, shown as a row of key caps.
//
//     HotkeyCombo combo = HotkeyCombo::clipboardDefault();   // key code 8 (C) with Ctrl and Alt
//     combo.keycaps();                                       // {"Ctrl", "Alt", "C"}
//     combo.text();                                          // "Ctrl+Alt+C"
//     HotkeyCombo::keyName(36);                              // "Enter"
//
// Key codes are the virtual key codes of the ANSI keyboard (A = 0, C = 8, Return = 36; see
// DesktopPlatform/KeyboardLayout.h), stored as they are so that a shortcut keeps its place on the keyboard
// whatever the layout; modifiers are the mask of the original platform's hot-key interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DesktopPlatform/KeyCodes.h"

namespace fernlatch::menu {

struct HotkeyCombo {
    static constexpr std::uint32_t command = platform::KeyModifiers::command;
    static constexpr std::uint32_t shift = platform::KeyModifiers::shift;
    static constexpr std::uint32_t option = platform::KeyModifiers::option;
    static constexpr std::uint32_t control = platform::KeyModifiers::control;

    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;

    // The send-clipboard shortcut when the user chose none: C with control and option.
    static constexpr HotkeyCombo clipboardDefault() { return {8, control | option}; }

    // "Ctrl", "Alt", "Shift", "Super" for the modifiers set, in that order (other bits are ignored), then
    // keyName() (Models/DesktopWords.h names them).
    std::vector<std::string> keycaps() const;
    // The key caps joined as texts name a shortcut: "Ctrl+Alt+C".
    std::string text() const;

    // The name of the key at `keyCode`: "Enter", "Tab", "Space", "Backspace", "Esc", "Left", "Right", "Up",
    // "Down" and "F1" to "F12" for the keys that type no character, else what the key types on the current
    // ASCII-capable layout in upper case ("C", "Ö", "/"), else "?" (an unknown place, a key code above
    // 65535, a dead key).
    static std::string keyName(std::uint32_t keyCode);

    bool operator==(const HotkeyCombo&) const = default;
};

}  // namespace fernlatch::menu
