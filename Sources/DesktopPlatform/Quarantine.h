// The mark on every file received from a phone that says where it came from.
//
//     markQuarantined(file.savedAt);
//
// Sets the freedesktop extended attribute "user.xdg.publisher" to the program's name, "FernLatch", as
// programs that download files do, so that file managers and other tools can tell the file came from
// outside. The file itself is never changed, and a symbolic link is never followed. Never fails: on a
// file system without user attributes nothing happens, and any other failure leaves one log line.
#pragma once

#include <filesystem>

namespace fernlatch::platform {

void markQuarantined(const std::filesystem::path& file);

}  // namespace fernlatch::platform
