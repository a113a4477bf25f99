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
// asked here: a folder, a device or a symbolic link still counts; filesToSend() opens folders, and a device
// is skipped when it is staged. Arguments are bytes, as the system passes them; names need not be UTF-8.
//
//     FilesToSend sent = filesToSend({"/home/ada/Trip", "/home/ada/notes.txt"}, stop);
//     // {"/home/ada/Trip/Day 1/IMG_0001.jpg", …, "/home/ada/notes.txt"}, and why anything was left out
//
// A folder that is shared (or a symbolic link to one, as a link that is shared is followed) stands for the
// regular files in it and in the folders under it, in the order of their names, each folder's entries
// before the next of its siblings. Hidden entries (a name that starts with ".") are passed over, with what is
// under them. Symbolic links inside a folder are never followed: they are left out and said to be, as are
// devices, FIFOs and sockets, and a folder that cannot be read. A shared folder with more than
// folderEntryLimit entries (files and folders, hidden ones not counted) is left out whole, so that a share of a
// home folder ends at once and says why. Any other entry is passed on as it is. Blocking (it reads folders);
// a stop requested through `stop` ends it early with what it found by then.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace fernlatch::share {

std::vector<std::filesystem::path> sharedFiles(const std::vector<std::string>& arguments);

inline constexpr std::size_t folderEntryLimit = 10000;

struct FilesToSend {
    std::vector<std::filesystem::path> files;
    // Why each entry left out is, as ShareError.h's leftOut says it ("latest.jpg is a link inside a folder,
    // which FernLatch leaves out", "a.pdf couldn't be read: Permission denied").
    std::vector<std::string> failures;
};

FilesToSend filesToSend(const std::vector<std::filesystem::path>& shared, const std::stop_token& stop = {});

}  // namespace fernlatch::share
