// What writes cut short leave behind, removed when the program starts.
//
//     LeftoverFiles::removeInterruptedWrites(folders.support, now);        // ".clips.json.Ab3xYz" and the like
//
// A write replaces its file through a hidden temporary beside it ("." + the name + "." + six letters or
// digits, SecureFile); a process killed mid-write leaves that temporary for ever. One older than
// interruptedWriteAge is taken for abandoned: a write takes milliseconds, and another copy of the program
// that is starting (before the single-instance check) must not take a running copy's write away. What
// interrupted receptions leave in the receive folder is the engine's to judge (AbandonedPartials).
//
// Only regular files directly in the given folder are looked at; links and folders are left alone, and a
// folder that cannot be read removes nothing. Failures are ignored: the next start tries again. Returns the
// names it removed. Any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fernlatch::menu::LeftoverFiles {

inline constexpr std::chrono::minutes interruptedWriteAge{1};

std::vector<std::string> removeInterruptedWrites(const std::filesystem::path& folder,
                                                 std::chrono::system_clock::time_point now);

}  // namespace fernlatch::menu::LeftoverFiles
