// A hidden folder that one process fills before it renames it into place (a share batch in the outbox),
// and the removal of such folders whose process ended before it was done (killed mid-copy, say).
//
//     StagingFolder staging(outbox / ".3F2504E0-…");      // made private and held
//     ...copy into staging.path(), then rename it...
//     StagingFolder::removeAbandoned(outbox, now);          // at a start: the folders nobody holds any more
//
// The holder keeps an advisory lock (flock) on the open folder for its life; the system lets go of it when
// the process ends in any way, so a folder that can be locked is nobody's. removeAbandoned removes the
// hidden folders ("." first) directly in `parent` that it can lock and that were last changed more than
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

private:
    std::filesystem::path path_;
    FileDescriptor lock_;
};

}  // namespace fernlatch::platform
