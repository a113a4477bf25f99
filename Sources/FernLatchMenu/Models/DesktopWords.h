// The words of the desktop in the program's texts, in one place: what this computer is called, where files
// are shown and offered, the names of keys, and the words that would be false here and so never show.
//
//     QStringLiteral("Keeps your ") + words::text(words::computer) + QStringLiteral(" ready to receive.")
//     words::modifierNames                       // Ctrl, Alt, Shift, Super, in the order a shortcut names them
//     words::falseWords                          // what a shown text never carries
//
// Texts that name what the phone app shows ("tap Pair with a Mac") quote the phone, so they keep its words;
// they are listed in quotedPhoneTexts. Texts that go over the wire are not shown here and never change.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "DesktopPlatform/KeyCodes.h"

namespace fernlatch::menu::words {

// This computer, as the program names it to its user ("Keeps your computer ready to receive").
inline constexpr std::string_view computer = "computer";
inline constexpr std::string_view thisComputer = "this computer";
inline constexpr std::string_view thisComputerTitle = "This computer";

// The program that shows files and folders, and the button of a received file that shows it there.
inline constexpr std::string_view fileManager = "file manager";
inline constexpr std::string_view showInFolder = "Show in Folder";
// The small window the tray icon opens, with the phones, the files and the clips.
inline constexpr std::string_view trayWindow = "the tray icon's window";
// The file manager's menu of a file, where the share helper is offered, and the helper's item there (the
// name FernLatchCore/ShareMenus.h gives it; GNOME Files lists it under Scripts, Thunar under Send To).
inline constexpr std::string_view shareMenu = "right-click menu";
inline constexpr std::string_view shareItem = "Send with FernLatch";
// Where the share helper's entry is switched on and off: what the links to it open.
inline constexpr std::string_view entriesFolder = "your applications folder";

// Modifier keys by their names on the keyboard, in the order a shortcut names them; a shortcut's keys are
// joined with keySeparator ("Ctrl+Alt+C").
inline constexpr std::array<std::pair<std::uint32_t, std::string_view>, 4> modifierNames{{
    {platform::KeyModifiers::control, "Ctrl"},
    {platform::KeyModifiers::option, "Alt"},
    {platform::KeyModifiers::shift, "Shift"},
    {platform::KeyModifiers::command, "Super"},
}};
inline constexpr std::string_view keySeparator = "+";
// The keys that paste, as the texts about received clipboard text name them.
inline constexpr std::string_view pasteKeys = "Ctrl+V";

// Keys that type no character, by their places (the key codes of HotkeyCombo), with the names printed on
// them.
inline constexpr std::array<std::pair<std::uint32_t, std::string_view>, 21> keyNames{{
    {36, "Enter"}, {48, "Tab"},   {49, "Space"}, {51, "Backspace"}, {53, "Esc"},  {123, "Left"}, {124, "Right"},
    {126, "Up"},   {125, "Down"}, {122, "F1"},   {120, "F2"},       {99, "F3"},   {118, "F4"},   {96, "F5"},
    {97, "F6"},    {98, "F7"},    {100, "F8"},   {101, "F9"},       {109, "F10"}, {103, "F11"},  {111, "F12"},
}};

// Words that are false on this desktop, which no shown text carries ("Mac" as a whole word).
inline constexpr std::array<std::string_view, 12> falseWords{
    "Mac",    "macOS",           "Finder",  "\u2318", "\u2303", "\u2325",
    "\u21E7", "System Settings", "AirDrop", "Safari", "Photos", "menu bar",
};
// Shown texts that quote the phone app's own words, and so keep them.
inline constexpr std::array<std::string_view, 1> quotedPhoneTexts{"Pair with a Mac"};

// A word as the widgets take it.
inline QString text(std::string_view word) {
    return QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
}

}  // namespace fernlatch::menu::words
