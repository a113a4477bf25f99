/*
 * Turns the program's arguments into a Request and, for a refused argument, prints why along with
 * the usage text. read() first drops the toolkit's options, then accepts a lone command option.
 * usageError() tells apart one of our own options given with others, an unknown option and a plain
 * word.
 */
#include "FernLatchMenu/App/CommandLine.h"

#include <algorithm>
#include <iostream>
#include <iterator>

#include "FernLatchMenu/Models/KeyCommands.h"
#include "Platform/CommandLine.h"

namespace fernlatch::menu::CommandLine {

namespace {

// One option's line of the usage: its name in a column of 20, then what it does.
std::string optionLine(std::string_view name, std::string_view what) {
    std::string line = "  " + std::string(name);
    // Pads so the description starts at column 21, but always leaves at least one space: "  -h,
    // --help" is 12 characters and grows to 21, while a 25-character line grows to 26.
    line.resize(std::max<std::size_t>(line.size() + 1, 21), ' ');
    return line + std::string(what) + "\n";
}

}  // namespace

std::string usage() {
    return "Usage: " + std::string(program) +
           " [OPTION]\n"
           "Links this computer with your Android phones. Without an option, starts FernLatch in the panel's\n"
           "tray; a copy already running then ends.\n"
           "\n"
           "These reach the running copy, and never start one:\n" +
           optionLine(keyCommands::popoverOption, keyCommands::popoverDescription) +
           optionLine(keyCommands::clipOption, keyCommands::clipDescription) + "\n" +
           optionLine("-h, --help", "Show this help and exit") + optionLine("--version", "Show the version and exit");
}

Request read(const std::vector<std::string>& arguments) {
    const std::vector<std::string> own = platform::withoutToolkitOptions(arguments);
    // Only a single remaining argument can be a command, so two options, even both of ours, fall
    // through and the first one is refused.
    if (own.size() == 1) {
        if (own.front() == keyCommands::popoverOption)
            return {Request::Kind::command, std::string(keyCommands::popoverId)};
        if (own.front() == keyCommands::clipOption) return {Request::Kind::command, std::string(keyCommands::clipId)};
    }
    if (!own.empty()) return {Request::Kind::refused, own.front()};
    return {};
}

int usageError(const std::string& refused) {
    constexpr std::string_view ours[] = {keyCommands::popoverOption, keyCommands::clipOption, "--help", "-h",
                                         "--version"};
    std::cerr << program;
    // Names in `ours` are valid options, so refusing one is blamed on the arguments beside it
    // ("stands alone") rather than on the option being unknown.
    if (std::ranges::find(ours, refused) != std::end(ours)) {
        std::cerr << ": option '" << refused << "' stands alone\n";
    } else {
        std::cerr << (refused.starts_with('-') ? ": unknown option '" : ": unexpected argument '") << refused << "'\n";
    }
    std::cerr << usage() << std::flush;
    // Status 2, the usual exit code for a misused command line.
    return 2;
}

}  // namespace fernlatch::menu::CommandLine
