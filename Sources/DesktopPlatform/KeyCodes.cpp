/*
 * Translates hot-key combinations between the program's stored form and X11 terms through two
 * constant tables. keysymForKeyCode and keyCodeForKeysym search the key table in opposite
 * directions, and the two modifier functions carry each of the four modifier bits across through
 * modifierBits. keyCharacter builds on keysymForKeyCode to name a key cap. No state is kept beyond
 * the two tables, so every call stands alone.
 */
#include "DesktopPlatform/KeyCodes.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <utility>

#include <X11/X.h>

namespace fernlatch::platform {

namespace {

// One row of the key table: a key code and the keysym that key types on the US layout without
// modifiers.
struct Key {
    std::uint32_t keyCode;
    xkb_keysym_t keysym;
};

// The keys of a US (ANSI) keyboard by their virtual key code. Insert sits where that keyboard has Help.
constexpr Key keys[] = {
    {0, XKB_KEY_a},
    {1, XKB_KEY_s},
    {2, XKB_KEY_d},
    {3, XKB_KEY_f},
    {4, XKB_KEY_h},
    {5, XKB_KEY_g},
    {6, XKB_KEY_z},
    {7, XKB_KEY_x},
    {8, XKB_KEY_c},
    {9, XKB_KEY_v},
    {11, XKB_KEY_b},
    {12, XKB_KEY_q},
    {13, XKB_KEY_w},
    {14, XKB_KEY_e},
    {15, XKB_KEY_r},
    {16, XKB_KEY_y},
    {17, XKB_KEY_t},
    {18, XKB_KEY_1},
    {19, XKB_KEY_2},
    {20, XKB_KEY_3},
    {21, XKB_KEY_4},
    {22, XKB_KEY_6},
    {23, XKB_KEY_5},
    {24, XKB_KEY_equal},
    {25, XKB_KEY_9},
    {26, XKB_KEY_7},
    {27, XKB_KEY_minus},
    {28, XKB_KEY_8},
    {29, XKB_KEY_0},
    {30, XKB_KEY_bracketright},
    {31, XKB_KEY_o},
    {32, XKB_KEY_u},
    {33, XKB_KEY_bracketleft},
    {34, XKB_KEY_i},
    {35, XKB_KEY_p},
    {36, XKB_KEY_Return},
    {37, XKB_KEY_l},
    {38, XKB_KEY_j},
    {39, XKB_KEY_apostrophe},
    {40, XKB_KEY_k},
    {41, XKB_KEY_semicolon},
    {42, XKB_KEY_backslash},
    {43, XKB_KEY_comma},
    {44, XKB_KEY_slash},
    {45, XKB_KEY_n},
    {46, XKB_KEY_m},
    {47, XKB_KEY_period},
    {48, XKB_KEY_Tab},
    {49, XKB_KEY_space},
    {50, XKB_KEY_grave},
    {51, XKB_KEY_BackSpace},
    {53, XKB_KEY_Escape},
    {64, XKB_KEY_F17},
    {65, XKB_KEY_KP_Decimal},
    {67, XKB_KEY_KP_Multiply},
    {69, XKB_KEY_KP_Add},
    {75, XKB_KEY_KP_Divide},
    {76, XKB_KEY_KP_Enter},
    {78, XKB_KEY_KP_Subtract},
    {79, XKB_KEY_F18},
    {80, XKB_KEY_F19},
    {81, XKB_KEY_KP_Equal},
    {82, XKB_KEY_KP_0},
    {83, XKB_KEY_KP_1},
    {84, XKB_KEY_KP_2},
    {85, XKB_KEY_KP_3},
    {86, XKB_KEY_KP_4},
    {87, XKB_KEY_KP_5},
    {88, XKB_KEY_KP_6},
    {89, XKB_KEY_KP_7},
    {90, XKB_KEY_F20},
    {91, XKB_KEY_KP_8},
    {92, XKB_KEY_KP_9},
    {96, XKB_KEY_F5},
    {97, XKB_KEY_F6},
    {98, XKB_KEY_F7},
    {99, XKB_KEY_F3},
    {100, XKB_KEY_F8},
    {101, XKB_KEY_F9},
    {103, XKB_KEY_F11},
    {105, XKB_KEY_F13},
    {106, XKB_KEY_F16},
    {107, XKB_KEY_F14},
    {109, XKB_KEY_F10},
    {111, XKB_KEY_F12},
    {113, XKB_KEY_F15},
    {114, XKB_KEY_Insert},
    {115, XKB_KEY_Home},
    {116, XKB_KEY_Prior},
    {117, XKB_KEY_Delete},
    {118, XKB_KEY_F4},
    {119, XKB_KEY_End},
    {120, XKB_KEY_F2},
    {121, XKB_KEY_Next},
    {122, XKB_KEY_F1},
    {123, XKB_KEY_Left},
    {124, XKB_KEY_Right},
    {125, XKB_KEY_Down},
    {126, XKB_KEY_Up},
};

// Pairs each program modifier bit with its X11 state bit. Both conversions walk this list, so a
// bit left out here is dropped in both directions.
constexpr std::pair<std::uint32_t, unsigned int> modifierBits[] = {
    {KeyModifiers::control, ControlMask},
    {KeyModifiers::option, Mod1Mask},
    {KeyModifiers::shift, ShiftMask},
    {KeyModifiers::command, Mod4Mask},
};

}  // namespace

std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode) {
    // A linear search over the table; the first row with that key code wins.
    const auto* found = std::ranges::find(keys, keyCode, &Key::keyCode);
    if (found == std::end(keys)) return std::nullopt;
    return found->keysym;
}

std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym) {
    // The table holds only lower-case letters, so the keysym is lowered first: XKB_KEY_C becomes
    // XKB_KEY_c and finds 8.
    const auto* found = std::ranges::find(keys, xkb_keysym_to_lower(keysym), &Key::keysym);
    if (found == std::end(keys)) return std::nullopt;
    return found->keyCode;
}

// Example: control|option (0x1800) gives ControlMask|Mod1Mask. A bit outside the four masks, such
// as 0x0001, adds nothing.
unsigned int x11ModifiersForMask(std::uint32_t modifiers) {
    unsigned int state = 0;
    for (const auto& [mask, bit] : modifierBits) {
        if ((modifiers & mask) != 0) state |= bit;
    }
    return state;
}

// X state bits not in the list, such as LockMask, are dropped, so ControlMask|LockMask gives the
// same mask as ControlMask alone.
std::uint32_t maskForX11Modifiers(unsigned int state) {
    std::uint32_t modifiers = 0;
    for (const auto& [mask, bit] : modifierBits) {
        if ((state & bit) != 0) modifiers |= mask;
    }
    return modifiers;
}

std::optional<std::string> keyCharacter(std::uint32_t keyCode) {
    const std::optional<std::uint32_t> keysym = keysymForKeyCode(keyCode);
    if (!keysym) return std::nullopt;
    // Every key of the table types ASCII or nothing; only the visible characters make a key cap.
    const std::uint32_t character = xkb_keysym_to_utf32(xkb_keysym_to_upper(*keysym));
    // This rejects Return (0x0D), Space (0x20), and the arrows and function keys, which give 0.
    if (character <= 0x20 || character >= 0x7f) return std::nullopt;
    return std::string(1, static_cast<char>(character));
}

}  // namespace fernlatch::platform
