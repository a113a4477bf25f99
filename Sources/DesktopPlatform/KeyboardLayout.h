// The keyboard as the user has it laid out: which X key sits at a place of the keyboard, and what that
// key types.
//
//     std::optional<std::string> typed = typedCharacter(8);   // "c" on a U.S. layout, "x" on Dvorak
//     std::optional<std::uint32_t> key = xkbKeycode(8);        // 54: the X key code of that place
//     std::optional<std::uint32_t> place = macKeyCode(54);     // 8: the place of that X key
//
// Keys are named by the virtual key codes of the ANSI keyboard of the original platform (A = 0, C = 8,
// K = 40, Return = 36, …), which name places on the keyboard rather than characters; the program stores
// its shortcuts in them. The table covers the keys that type something (letters, digits, punctuation,
// the ISO and JIS extra keys, the keypad) and the named keys (Return, Tab, Space, Delete, Escape, the
// arrows, F1 to F12).
//
// The layout is the one the X server ($DISPLAY) uses now, in its active group when that group types
// ASCII letters, else in the first group that does (a Russian layout set beside a U.S. one gives the
// U.S. letters); without a display, or when no group types ASCII letters, the U.S. layout compiled from
// the system's keyboard data. The server's keymap is kept on a connection of its own and read again when
// the server says its keyboard changed; the group in use is asked at every call. Any thread; calls are
// serialised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fernlatch::platform {

// The X (xkb) key code at the place of `macKeyCode`; nullopt for a code the table does not cover.
std::optional<std::uint32_t> xkbKeycode(std::uint32_t macKeyCode);

// The virtual key code of the place of the X (xkb) key `xkbKeycode`, whatever the layout; nullopt for a
// key the table does not cover (the modifier keys, Caps Lock, Home, …).
std::optional<std::uint32_t> macKeyCode(std::uint32_t xkbKeycode);

// What the key at that place types without modifiers, as UTF-8 ("c", "ß", "/"), the keypad's keys as
// with NumLock on ("0", "."); nullopt when the place is unknown, types nothing printable (a dead key, a
// function key, Return) or no layout can be read.
std::optional<std::string> typedCharacter(std::uint32_t macKeyCode);

}  // namespace fernlatch::platform
