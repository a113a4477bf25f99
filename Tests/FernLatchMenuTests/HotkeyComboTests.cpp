// Key caps and key names without an X display: the names beyond the fixed table come from the U.S. layout
// compiled from the system's keyboard data. HotkeyComboUiTests reads the X server's layouts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Models/HotkeyCombo.h"

namespace fernlatch::menu {
namespace {

class NoDisplay {
public:
    NoDisplay() {
        if (const char* display = ::getenv("DISPLAY")) saved_ = display;
        ::unsetenv("DISPLAY");
    }
    ~NoDisplay() {
        if (saved_) ::setenv("DISPLAY", saved_->c_str(), 1);
    }

private:
    std::optional<std::string> saved_;
};

TEST(HotkeyComboTests, KeycapsNameTheModifiersInTheirOrderThenTheKeyAndTheTextJoinsThemWithPlus) {
    const NoDisplay noDisplay;
    struct Case {
        HotkeyCombo combo;
        std::vector<std::string> caps;
        std::string text;
    };
    const Case cases[] = {
        {HotkeyCombo::clipboardDefault(), {"Ctrl", "Alt", "C"}, "Ctrl+Alt+C"},
        {{36, HotkeyCombo::command | HotkeyCombo::shift}, {"Shift", "Super", "Enter"}, "Shift+Super+Enter"},
        {{0, 0x1000 | 0x0800 | 0x0200 | 0x0100}, {"Ctrl", "Alt", "Shift", "Super", "A"}, "Ctrl+Alt+Shift+Super+A"},
        {{40, 0x1800}, {"Ctrl", "Alt", "K"}, "Ctrl+Alt+K"},
        {{49, 0}, {"Space"}, "Space"},
        {{69, 0x1000}, {"Ctrl", "+"}, "Ctrl++"},                              // the keypad's plus
        {{8, 0x1800 | 0x0001 | 0x0400}, {"Ctrl", "Alt", "C"}, "Ctrl+Alt+C"},  // bits that name no modifier are ignored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.combo.keycaps(), c.caps) << c.text;
        EXPECT_EQ(c.combo.text(), c.text);
    }
    EXPECT_EQ(HotkeyCombo::clipboardDefault(), (HotkeyCombo{8, 0x1800}));
}

TEST(HotkeyComboTests, KeyNamesComeFromTheTableThenFromTheLayout) {
    const NoDisplay noDisplay;
    struct Case {
        std::uint32_t keyCode;
        const char* name;
    };
    const Case cases[] = {
        // The fixed table.
        {36, "Enter"},
        {48, "Tab"},
        {49, "Space"},
        {51, "Backspace"},
        {53, "Esc"},
        {123, "Left"},
        {124, "Right"},
        {126, "Up"},
        {125, "Down"},
        {122, "F1"},
        {120, "F2"},
        {99, "F3"},
        {118, "F4"},
        {96, "F5"},
        {97, "F6"},
        {98, "F7"},
        {100, "F8"},
        {101, "F9"},
        {109, "F10"},
        {103, "F11"},
        {111, "F12"},
        // What the U.S. layout types there, in upper case.
        {0, "A"},
        {8, "C"},
        {40, "K"},
        {6, "Z"},
        {16, "Y"},
        {29, "0"},
        {18, "1"},
        {27, "-"},
        {24, "="},
        {50, "`"},
        {33, "["},
        {30, "]"},
        {42, "\\"},
        {41, ";"},
        {39, "'"},
        {43, ","},
        {47, "."},
        {44, "/"},
        {10, "<"},  // the extra key of ISO keyboards
        // The keypad types its digits and signs.
        {82, "0"},
        {92, "9"},
        {65, "."},
        {67, "*"},
        {69, "+"},
        {75, "/"},
        {78, "-"},
        {81, "="},
        // Keys that type nothing printable, places the table does not know, codes beyond 16 bits.
        {76, "?"},
        {71, "?"},
        {52, "?"},
        {115, "?"},
        {65536, "?"},
        {0xFFFFFFFF, "?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HotkeyCombo::keyName(c.keyCode), c.name) << "key code " << c.keyCode;
    }
}

}  // namespace
}  // namespace fernlatch::menu
