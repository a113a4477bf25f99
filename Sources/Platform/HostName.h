// This computer's host name, as the pairing payload announces it and as the program calls this computer
// when the user has not named it.
//
//     std::string name = hostName();   // "workbench"; "" when the system gives none
#pragma once

#include <string>

namespace fernlatch::platform {

// gethostname(), with invalid UTF-8 replaced by U+FFFD; empty when the call fails. Never throws.
std::string hostName();

}  // namespace fernlatch::platform
