// The files a share names, read from the helper's command line.
//
//     auto files = sharedFiles({"file:///home/ada/report%202.pdf", "notes.txt", "https://example.com"});
//     // {"/home/ada/report 2.pdf", "<working folder>/notes.txt"}: the web address is no file
//
// File managers start the helper with `file:` URIs (the desktop entry's %U); a person may type paths. An
// argument counts as a file when it is
//   - a `file:` URI of this computer ("file:///p", "file://localhost/p" or "file:/p"; the scheme in any
//     case): its path, percent-decoded byte for byte, up to a "?" or "#";
//   - else the path of an existing entry, made absolute against the working folder.
// Everything else (text, other URIs, a `file:` URI of another host or with a bad escape, a path that names
// nothing) is not a file and is left out, as a share of text or a link is. Whether a file can be read is not
// asked here: a folder, a device or a symbolic link still counts, and is skipped when it is staged.
// Arguments are bytes, as the system passes them; names need not be UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fernlatch::share {

std::vector<std::filesystem::path> sharedFiles(const std::vector<std::string>& arguments);

}  // namespace fernlatch::share
