// A hidden folder that one process fills before it renames it into place (a share batch in the outbox),
// and the removal of such folders whose process ended before it was done (killed mid-copy, say).
//
//     StagingFolder staging(outbox / ".3F2504E0-…");      // made private and held
//     ...copy into staging.path(), then rename it...
//     StagingFolder::removeAbandoned(outbox, now);          // at a start: the folders nobody holds any more
//
// The holder keeps an advisory lock (flock) on the open folder for its life, also once it renamed the
// folder (the lock is the folder's, not its name's); the system lets go of it when the process ends in any
// way, so a folder that can be locked is nobody's. removeAbandoned removes the hidden folders ("." first)
// directly in `parent` that are abandoned: it can lock them and they were last changed more than
// abandonedAge ago (between a folder's creation and its lock no other process may take it). Links and
// files are left alone; failures are ignored, the next start tries again. Any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/FileDescriptor.h"

namespace fernlatch::platform {

class StagingFolder {
public:
    static constexpr std::chrono::minutes abandonedAge{1};

    // Creates `path` (and missing parents) with mode 0700 and locks it. Throws FileError.
    explicit StagingFolder(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    // The names of the folders removed.
    static std::vector<std::string> removeAbandoned(const std::filesystem::path& parent,
                                                    std::chrono::system_clock::time_point now);
    // Removes `folder` (a real folder, not a link) when it is abandoned, as removeAbandoned does for each;
    // true when it went.
    static bool removeIfAbandoned(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);
    // Whether a live process holds the folder (a StagingFolder of its own). False for what is not a folder.
    static bool isHeld(const std::filesystem::path& folder);

private:
    std::filesystem::path path_;
    FileDescriptor lock_;
};

}  // namespace fernlatch::platform
