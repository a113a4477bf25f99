// The MIME type of a file from its name, for what the program announces and decides about files: the
// type a sent file is offered under, and which received files are opened rather than revealed.
//
//     std::string mime = mimeTypeForPath("/home/u/Holiday.JPG");   // "image/jpeg"
//
// A table of the common types by extension, compared in any case; everything else, and a name without an
// extension, is "application/octet-stream". The name alone decides: the file is never read.
#pragma once

#include <filesystem>
#include <string>

namespace fernlatch::platform {

std::string mimeTypeForPath(const std::filesystem::path& file);

}  // namespace fernlatch::platform
