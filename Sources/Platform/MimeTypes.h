// The MIME type of a file from its name, for what the program announces and decides about files: the
// type a sent file is offered under, and which received files are opened rather than revealed.
//
//     std::string mime = mimeTypeForPath("/home/u/Holiday.JPG");   // "image/jpeg"
//     std::string shown = mimeTypeForContent(SecureFile::readPrefix(file, contentSniffLength));
//
// mimeTypeForPath: a table of the common types by extension, compared in any case; everything else, and a
// name without an extension, is "application/octet-stream". The name alone decides: the file is never read.
//
// mimeTypeForContent: the type that a file's first bytes show, for the kinds that a harmless name may hide
// and that must never be opened directly: programs ("application/x-executable" for ELF,
// "application/x-ms-dos-executable" for "MZ"), scripts ("#!", "application/x-shellscript"), desktop
// launchers ("application/x-desktop"), web pages ("text/html", "application/xhtml+xml") and SVG images
// ("image/svg+xml"). Markup is recognised in any case after a byte-order mark and white space. Anything
// else is "application/octet-stream".
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "Platform/Bytes.h"

namespace fernlatch::platform {

// How much of a file mimeTypeForContent looks at.
inline constexpr std::size_t contentSniffLength = 4096;

std::string mimeTypeForPath(const std::filesystem::path& file);

std::string mimeTypeForContent(ByteView prefix);

}  // namespace fernlatch::platform
