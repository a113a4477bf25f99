#include "FernLatchMenu/Models/HotkeyCombo.h"

#include <QString>

#include <array>
#include <string_view>
#include <utility>

#include "DesktopPlatform/KeyboardLayout.h"

namespace fernlatch::menu {

namespace {

constexpr std::array<std::pair<std::uint32_t, std::string_view>, 21> namedKeys{{
    {36, "↩"},  {48, "⇥"},  {49, "Space"}, {51, "⌫"},   {53, "⎋"},    {123, "←"},   {124, "→"},
    {126, "↑"}, {125, "↓"}, {122, "F1"},   {120, "F2"}, {99, "F3"},   {118, "F4"},  {96, "F5"},
    {97, "F6"}, {98, "F7"}, {100, "F8"},   {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"},
}};

constexpr std::array<std::pair<std::uint32_t, std::string_view>, 4> modifierGlyphs{{
    {HotkeyCombo::control, "⌃"},
    {HotkeyCombo::option, "⌥"},
    {HotkeyCombo::shift, "⇧"},
    {HotkeyCombo::command, "⌘"},
}};

constexpr std::uint32_t largestKeyCode = 0xFFFF;

}  // namespace

std::vector<std::string> HotkeyCombo::keycaps() const {
    std::vector<std::string> caps;
    for (const auto& [mask, glyph] : modifierGlyphs) {
        if ((modifiers & mask) != 0) caps.emplace_back(glyph);
    }
    caps.push_back(keyName(keyCode));
    return caps;
}

std::string HotkeyCombo::keyName(std::uint32_t keyCode) {
    for (const auto& [code, name] : namedKeys) {
        if (code == keyCode) return std::string(name);
    }
    if (keyCode > largestKeyCode) return "?";
    const auto typed = platform::typedCharacter(keyCode);
    if (!typed) return "?";
    return QString::fromStdString(*typed).toUpper().toStdString();
}

}  // namespace fernlatch::menu
