/*
 * Deletes the hidden temporaries that cut-short atomic writes left in one folder. It lists the
 * folder's names, keeps those that SecureFile::temporaryName accepts, and removes each one that is
 * a regular file last written more than interruptedWriteAge before `now`.
 */
#include "FernLatchMenu/Models/LeftoverFiles.h"

#include <optional>
#include <string>
#include <system_error>

#include "Platform/SecureFile.h"

namespace fernlatch::menu::LeftoverFiles {

namespace fs = std::filesystem;

namespace {

// When a regular file (not a link) was last written; none for anything else.
std::optional<std::chrono::system_clock::time_point> regularFileTime(const fs::path& path) {
    std::error_code error;
    // symlink_status judges a link itself, so a link to a regular file is never removed.
    if (!fs::is_regular_file(fs::symlink_status(path, error)) || error) return std::nullopt;
    const fs::file_time_type written = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return std::chrono::file_clock::to_sys(written);
}

}  // namespace

std::vector<std::string> removeInterruptedWrites(const fs::path& folder, std::chrono::system_clock::time_point now) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::vector<std::string> gone;
    // The listing ends before anything is removed, so no removal happens during iteration.
    for (const std::string& name : names) {
        if (!platform::SecureFile::temporaryName(name)) continue;
        const auto written = regularFileTime(folder / name);
        std::error_code ignored;
        // The age must be strictly greater: a file 60 s old stays and one 61 s old goes.
        if (written && now - *written > interruptedWriteAge && fs::remove(folder / name, ignored)) {
            gone.push_back(name);
        }
    }
    return gone;
}

}  // namespace fernlatch::menu::LeftoverFiles
