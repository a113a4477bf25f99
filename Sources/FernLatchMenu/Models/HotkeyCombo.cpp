/*
 * Names a shortcut's keys: the caps of the modifiers set, in words::modifierNames order, then the
 * key's own name. That name comes from the table of keys that type no character, else from the
 * character the layout types, upper-cased. text() joins the caps with the key separator.
 */
#include "FernLatchMenu/Models/HotkeyCombo.h"

#include <QString>

#include <array>
#include <string_view>
#include <utility>

#include "DesktopPlatform/KeyboardLayout.h"
#include "FernLatchMenu/Models/DesktopWords.h"

namespace fernlatch::menu {

namespace {

constexpr std::uint32_t largestKeyCode = 0xFFFF;

}  // namespace

std::vector<std::string> HotkeyCombo::keycaps() const {
    std::vector<std::string> caps;
    for (const auto& [mask, name] : words::modifierNames) {
        if ((modifiers & mask) != 0) caps.emplace_back(name);
    }
    caps.push_back(keyName(keyCode));
    return caps;
}

std::string HotkeyCombo::text() const {
    std::string joined;
    for (const std::string& cap : keycaps()) {
        if (!joined.empty()) joined += words::keySeparator;
        joined += cap;
    }
    return joined;
}

std::string HotkeyCombo::keyName(std::uint32_t keyCode) {
    for (const auto& [code, name] : words::keyNames) {
        if (code == keyCode) return std::string(name);
    }
    // Key codes past 0xFFFF give "?" without asking the layout.
    if (keyCode > largestKeyCode) return "?";
    const auto typed = platform::typedCharacter(keyCode);
    if (!typed) return "?";
    // Upper-casing goes through QString, so a non-ASCII character such as "ö" becomes "Ö".
    return QString::fromStdString(*typed).toUpper().toStdString();
}

}  // namespace fernlatch::menu
