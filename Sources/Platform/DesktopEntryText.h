// Values of desktop entries (the freedesktop.org format of .desktop files, which file managers' own action
// files share), written and read as every desktop reads them:
//
//     "Exec=" + execArgument("/opt/my apps/fernlatch") + " %U"   // Exec="/opt/my apps/fernlatch" %U
//     "TryExec=" + entryString(path)
//     execProgram(R"("/opt/my apps/fernlatch" %U)")             // "/opt/my apps/fernlatch"
//
// A string value escapes backslashes and line breaks (\\ \n \t \r; \s for a space when read). An Exec
// argument is then quoted whole, with ", `, $ and \ escaped inside the quotes and % doubled, since a lone
// % starts a field code; the string escape applies first when reading, so a backslash in a path is
// written as four.
#pragma once

#include <string>
#include <string_view>

namespace fernlatch::platform {

std::string entryString(std::string_view text);

std::string execArgument(std::string_view argument);

// The first word of an Exec value as written in the file: up to a space, or a double-quoted word; the
// escapes above undone. Empty for a blank value.
std::string execProgram(std::string_view value);

}  // namespace fernlatch::platform
