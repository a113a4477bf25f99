/*
 * Checks the translations that KeyCodes provides. They map stored key codes to X keysyms and back,
 * stored modifier masks to X11 state bits and back, and key codes to the character printed on the
 * key cap. Pairs are checked in both directions, so each table must round-trip. Modifier keys,
 * lock keys and codes with no key must give nullopt, or no bits, in every direction.
 */
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdint>
#include <optional>
#include <string>

#include "DesktopPlatform/KeyCodes.h"

#include <X11/X.h>

namespace fernlatch::platform {
namespace {

TEST(KeyCodesTests, MapsKeyCodesToUsKeysymsAndBack) {
    struct Case {
        std::uint32_t keyCode;
        std::uint32_t keysym;
    };
    // The letter keysyms are lower case, and the codes do not follow alphabetical order: 6 is z
    // and 16 is y.
    const Case cases[] = {
        {0, XKB_KEY_a},          {8, XKB_KEY_c},       {6, XKB_KEY_z},         {16, XKB_KEY_y},
        {29, XKB_KEY_0},         {22, XKB_KEY_6},      {23, XKB_KEY_5},        {41, XKB_KEY_semicolon},
        {50, XKB_KEY_grave},     {36, XKB_KEY_Return}, {48, XKB_KEY_Tab},      {49, XKB_KEY_space},
        {51, XKB_KEY_BackSpace}, {53, XKB_KEY_Escape}, {117, XKB_KEY_Delete},  {114, XKB_KEY_Insert},
        {123, XKB_KEY_Left},     {124, XKB_KEY_Right}, {125, XKB_KEY_Down},    {126, XKB_KEY_Up},
        {122, XKB_KEY_F1},       {120, XKB_KEY_F2},    {99, XKB_KEY_F3},       {118, XKB_KEY_F4},
        {96, XKB_KEY_F5},        {97, XKB_KEY_F6},     {98, XKB_KEY_F7},       {100, XKB_KEY_F8},
        {101, XKB_KEY_F9},       {109, XKB_KEY_F10},   {103, XKB_KEY_F11},     {111, XKB_KEY_F12},
        {90, XKB_KEY_F20},       {82, XKB_KEY_KP_0},   {76, XKB_KEY_KP_Enter}, {116, XKB_KEY_Prior},
    };
    for (const auto& [keyCode, keysym] : cases) {
        SCOPED_TRACE(keyCode);
        EXPECT_EQ(keysymForKeyCode(keyCode), keysym);
        EXPECT_EQ(keyCodeForKeysym(keysym), keyCode);
    }
    // The upper-case keysym C maps to the same code 8 as the lower-case c.
    EXPECT_EQ(keyCodeForKeysym(XKB_KEY_C), 8u) << "letters are found in either case";
}

TEST(KeyCodesTests, EveryKeyOfTheTableHasItsOwnKeysym) {
    int keys = 0;
    // Every code below 256 is scanned, and each code that has a keysym must map back to itself, so
    // no two codes share a keysym.
    for (std::uint32_t keyCode = 0; keyCode < 256; ++keyCode) {
        const std::optional<std::uint32_t> keysym = keysymForKeyCode(keyCode);
        if (!keysym) continue;
        ++keys;
        EXPECT_EQ(keyCodeForKeysym(*keysym), keyCode) << keyCode;
    }
    // The table holds exactly 99 keys.
    EXPECT_EQ(keys, 99);
}

TEST(KeyCodesTests, ModifierKeysLocksAndUnknownCodesAreNoKeys) {
    // 10 and 52 are keys of other keyboards, 55–63 modifiers and Caps Lock, 71 the keypad's Clear.
    for (std::uint32_t keyCode : {10u, 52u, 55u, 56u, 57u, 58u, 59u, 63u, 71u, 127u, 65535u, 0xFFFFFFFFu}) {
        EXPECT_EQ(keysymForKeyCode(keyCode), std::nullopt) << keyCode;
        EXPECT_EQ(keyCharacter(keyCode), std::nullopt) << keyCode;
    }
    for (std::uint32_t keysym :
         {XKB_KEY_Shift_L, XKB_KEY_Super_L, XKB_KEY_Caps_Lock, XKB_KEY_exclam, XKB_KEY_KP_Insert, XKB_KEY_NoSymbol}) {
        EXPECT_EQ(keyCodeForKeysym(keysym), std::nullopt) << keysym;
    }
}

TEST(KeyCodesTests, ModifierMasksAreX11StateBitsAndBack) {
    struct Case {
        std::uint32_t mask;
        unsigned int state;
    };
    const Case cases[] = {
        {0, 0},
        {KeyModifiers::control, ControlMask},
        {KeyModifiers::option, Mod1Mask},
        {KeyModifiers::shift, ShiftMask},
        {KeyModifiers::command, Mod4Mask},
        {0x1800, ControlMask | Mod1Mask},
        {KeyModifiers::all, ControlMask | Mod1Mask | ShiftMask | Mod4Mask},
    };
    for (const auto& [mask, state] : cases) {
        EXPECT_EQ(x11ModifiersForMask(mask), state) << mask;
        EXPECT_EQ(maskForX11Modifiers(state), mask) << mask;
    }
    // Caps Lock's bit of a stored mask, and the lock and mouse-button bits of an X state, are no modifiers.
    EXPECT_EQ(x11ModifiersForMask(0x0400 | KeyModifiers::control), static_cast<unsigned int>(ControlMask));
    EXPECT_EQ(maskForX11Modifiers(LockMask | Mod2Mask | Button1Mask | Mod1Mask), KeyModifiers::option);
}

TEST(KeyCodesTests, KeyCharacterIsWhatTheKeyCapShows) {
    // Letters appear in upper case, as on the key cap, and keypad 0 shows the same "0" as the main
    // row; space, Return, Tab, BackSpace, Escape, keypad Enter, Delete, F1 and the arrows have no
    // printed character.
    const std::pair<std::uint32_t, std::optional<std::string>> cases[] = {
        {8, "C"},
        {0, "A"},
        {29, "0"},
        {41, ";"},
        {50, "`"},
        {42, "\\"},
        {67, "*"},
        {82, "0"},
        {49, std::nullopt},
        {36, std::nullopt},
        {48, std::nullopt},
        {51, std::nullopt},
        {53, std::nullopt},
        {76, std::nullopt},
        {117, std::nullopt},
        {122, std::nullopt},
        {123, std::nullopt},
    };
    for (const auto& [keyCode, character] : cases) EXPECT_EQ(keyCharacter(keyCode), character) << keyCode;
}

}  // namespace
}  // namespace fernlatch::platform
