// Asking the user for a crash report file of their own.
//
//     std::optional<std::filesystem::path> file = chooseCrashFile({"Choose a Crash Report",
//         "Crash reports for FernLatch end in .ips.", {"*.ips", "*.json"}, crashFolder});
//
// The dialog is the toolkit's own file dialog (the same on every desktop), modal over the active window,
// with the request's title, its message above the file list, one filter of the request's patterns and its
// start folder when that exists. One existing file can be chosen. Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::reports {

struct CrashFileRequest {
    std::string title;
    std::string message;
    // File name patterns the dialog offers, "*.ips" and the like.
    std::vector<std::string> patterns;
    // Where it opens; absent (or a folder that does not exist) leaves that to the dialog.
    std::optional<std::filesystem::path> startFolder;
};

// The chosen file; nothing when the user cancelled.
std::optional<std::filesystem::path> chooseCrashFile(const CrashFileRequest& request);

}  // namespace ostrel::reports
