/*
 * Creates, locks and probes staging folders through descriptors opened without following links,
 * using flock on the open folder. The constructor makes the folder private and takes an exclusive
 * lock that lives as long as lock_. removeIfAbandoned takes the lock without waiting, and only
 * once it has it does it read the age and delete. isHeld only tries a shared lock and lets go at
 * once.
 */
#include "Platform/StagingFolder.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "Platform/SecureFile.h"

namespace fernlatch::platform {

namespace fs = std::filesystem;

namespace {

// With O_DIRECTORY and O_NOFOLLOW the open fails for a file or a link, so a lock is never taken
// through a link.
FileDescriptor openFolder(const fs::path& path) {
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Only EINTR is retried; with LOCK_NB, EWOULDBLOCK still returns at once.
int lockRetryingInterrupts(int fd, int operation) {
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

StagingFolder::StagingFolder(fs::path path) : path_(std::move(path)) {
    SecureFile::ensurePrivateDirectory(path_);
    lock_ = openFolder(path_);
    // errno is read straight after the failing open or flock; the folder already created is not
    // removed.
    if (lock_.get() < 0 || lockRetryingInterrupts(lock_.get(), LOCK_EX) != 0) {
        const int error = errno;
        throw FileError(FileErrorCase::io,
                        "cannot lock " + path_.string() + ": " + std::generic_category().message(error));
    }
}

std::vector<std::string> StagingFolder::removeAbandoned(const fs::path& parent,
                                                        std::chrono::system_clock::time_point now) {
    std::vector<std::string> removed;
    std::error_code error;
    // Any error from the iterator ends the loop quietly; what was removed so far is still
    // returned.
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with('.') && removeIfAbandoned(it->path(), now)) removed.push_back(name);
    }
    return removed;
}

bool StagingFolder::removeIfAbandoned(const fs::path& folder, std::chrono::system_clock::time_point now) {
    std::error_code error;
    if (fs::symlink_status(folder, error).type() != fs::file_type::directory) return false;
    const FileDescriptor held = openFolder(folder);
    if (held.get() < 0 || lockRetryingInterrupts(held.get(), LOCK_EX | LOCK_NB) != 0) return false;
    const fs::file_time_type changed = fs::last_write_time(folder, error);
    // With abandonedAge at one minute, an unlocked folder changed 30 s before `now` is kept, while
    // one changed 61 s before goes.
    if (error || now - std::chrono::file_clock::to_sys(changed) <= abandonedAge) return false;
    // Counts as removed only when something went and no error was met.
    return fs::remove_all(folder, error) > 0 && !error;
}

bool StagingFolder::isHeld(const fs::path& folder) {
    const FileDescriptor probe = openFolder(folder);
    // A shared lock is refused only while a holder keeps its exclusive one; taking it for a moment changes
    // nothing for anyone.
    return probe.get() >= 0 && lockRetryingInterrupts(probe.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace fernlatch::platform
