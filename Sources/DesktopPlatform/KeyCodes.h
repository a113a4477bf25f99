// Hot-key combinations as the program stores and compares them, and their X11 meaning.
//
//     HotkeyCombination clip{8, KeyModifiers::control | KeyModifiers::option};   // ⌃⌥C
//     std::optional<std::uint32_t> keysym = keysymForKeyCode(clip.keyCode);      // XKB_KEY_c
//     std::optional<std::uint32_t> code = keyCodeForKeysym(XKB_KEY_C);            // 8
//     std::optional<std::string> cap = keyCharacter(41);                          // ";"
//
// A key code is the virtual key code of the key at that place on a US (ANSI) keyboard: A = 0, C = 8,
// Return = 36, Escape = 53, F1 = 122, ← = 123. One fixed table maps it to the keysym that key types on the
// US layout without modifiers (X11 and xkbcommon share keysym values); the grab then takes whichever key
// types that keysym on the layout in use. Modifier-only keys, Caps Lock and the keypad's Clear key are not
// in the table, so they cannot be hot keys. Modifier masks: ⌃ control, ⌥ option (Alt, X's Mod1), ⇧ shift,
// ⌘ command (Super, X's Mod4); other bits of a mask are ignored.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace fernlatch::platform {

struct KeyModifiers {
    static constexpr std::uint32_t command = 0x0100;
    static constexpr std::uint32_t shift = 0x0200;
    static constexpr std::uint32_t option = 0x0800;
    static constexpr std::uint32_t control = 0x1000;
    static constexpr std::uint32_t all = command | shift | option | control;
};

struct HotkeyCombination {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;

    auto operator<=>(const HotkeyCombination&) const = default;
};

// The keysym of the key; nullopt for a code that names no key of the table.
std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode);

// The key that types `keysym` on the US layout, letters in either case; nullopt for any other keysym.
std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym);

// X11 modifier state bits (ShiftMask, ControlMask, Mod1Mask, Mod4Mask) of a mask, and back; other bits of
// either are ignored.
unsigned int x11ModifiersForMask(std::uint32_t modifiers);
std::uint32_t maskForX11Modifiers(unsigned int state);

// What the key types on the US layout without modifiers, as a key cap shows it: the upper-case letter,
// the digit or the punctuation mark ("C" for 8, ";" for 41, "*" for the keypad's 67). nullopt for keys
// that type no visible character (Space, Return, Tab, arrows, function keys) and for unknown codes.
std::optional<std::string> keyCharacter(std::uint32_t keyCode);

}  // namespace fernlatch::platform
