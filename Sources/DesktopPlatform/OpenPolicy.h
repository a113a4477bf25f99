// Which received files may be opened with their default application; all others are only revealed.
//
//     for (const auto& file : files) (isSafeToOpen(file) ? toOpen : toReveal).push_back(file);
//
// A file is opened only when it is a regular file (not a link, not a folder) without any execute bit,
// its name gives a picture, video, sound, PDF or plain-text type (Platform/MimeTypes.h), and neither its
// name nor its first bytes show a launcher, a script, a program, a web page or an SVG image, which an
// application could run. Everything else, and a file that cannot be read, is revealed instead.
#pragma once

#include <filesystem>

namespace fernlatch::platform {

bool isSafeToOpen(const std::filesystem::path& file);

}  // namespace fernlatch::platform
