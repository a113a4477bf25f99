// The tray program's command line, read before anything starts:
//
//     fernlatch                    starts FernLatch (a copy already running then ends)
//     fernlatch --popover          the running copy opens or closes its popover
//     fernlatch --send-clipboard   the running copy sends the text selected or copied last
//     fernlatch --help | --version prints and ends, touching no copy
//
// Every option of the program stands alone. An option it does not know, or a word that is no option,
// ends it with the usage on standard error and status 2 before anything runs, before the display opens
// among it; Qt's own options (`-session <id>` from a session manager, `-platform …`,
// platform::withoutToolkitOptions) are left to Qt, and whatever Qt leaves of them is refused alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernlatch::menu::CommandLine {

inline constexpr std::string_view program = "fernlatch";

// What `fernlatch --help` prints.
std::string usage();

// What the arguments ask for, read before Qt has had them (`--help` and `--version` are answered before):
// one of the two commands alone (Qt's options aside), which the running copy runs; the first argument
// that is not Qt's, refused, when there is any other; or to run. What Qt leaves of the arguments once it
// took its own is refused too.
struct Request {
    enum class Kind { run, command, refused };
    Kind kind = Kind::run;
    std::string value;  // the command's id (KeyCommands.h), or the argument refused
    friend bool operator==(const Request&, const Request&) = default;
};
Request read(const std::vector<std::string>& arguments);

// "fernlatch: unknown option '--x'" (or "unexpected argument 'x'", or for an option of ours with other
// arguments "option '--popover' stands alone") and the usage on standard error; the status 2.
int usageError(const std::string& refused);

}  // namespace fernlatch::menu::CommandLine
