// The program's two commands, which its global keys run and which a desktop's own shortcut settings can run
// instead: their ids (the shortcuts' ids at the desktop's shortcuts portal, and the commands' names between
// two copies of the program), what each does as the desktop and the help word it, and the program's
// options that run them.
//
//     keyCommands::commandLine(keyCommands::popoverOption);   // "fernlatch --popover"
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace fernlatch::menu::keyCommands {

inline constexpr std::string_view popoverId = "popover";
inline constexpr std::string_view clipId = "send-clipboard";
inline constexpr std::string_view popoverDescription = "Open or close the FernLatch popover";
inline constexpr std::string_view clipDescription = "Send the text selected or copied last to the selected phone";
inline constexpr std::string_view popoverOption = "--popover";
inline constexpr std::string_view clipOption = "--send-clipboard";
// What a desktop's shortcut runs: the program with one of the options.
inline constexpr std::string_view program = "fernlatch";

// The command line of an option: "fernlatch --popover".
inline QString commandLine(std::string_view option) {
    return QString::fromStdString(std::string(program) + ' ' + std::string(option));
}

}  // namespace fernlatch::menu::keyCommands
