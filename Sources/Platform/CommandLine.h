// The two options that every program answers the same way, before it starts anything or reaches a running copy:
//
//     if (const auto status = answerHelpOrVersion("fernlatch-share", arguments, usage)) return *status;
//
// `--help` (or `-h`) prints the usage on standard output and `--version` the version line,
// "fernlatch-share (FernLatch) 1.0.0", each as the only argument; the program then ends with status 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernlatch::platform {

std::optional<int> answerHelpOrVersion(std::string_view program, const std::vector<std::string>& arguments,
                                       std::string_view usage);

// The arguments a program built on Qt's application object judges for itself, in order: all but Qt's own
// options (one dash: "-platform xcb", "-session <id>", "-reverse", "-style=fusion", … as Qt and its X11
// plugin take them) and their values. Known before the display opens, where Qt ends the process when it
// finds none.
std::vector<std::string> withoutToolkitOptions(const std::vector<std::string>& arguments);

}  // namespace fernlatch::platform
