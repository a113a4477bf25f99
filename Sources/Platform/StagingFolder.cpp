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

FileDescriptor openFolder(const fs::path& path) {
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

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
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code statError;
        if (!name.starts_with('.') || !it->is_directory(statError) || it->is_symlink(statError)) continue;
        const FileDescriptor folder = openFolder(it->path());
        if (folder.get() < 0 || lockRetryingInterrupts(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
        const fs::file_time_type changed = fs::last_write_time(it->path(), statError);
        if (statError || now - std::chrono::file_clock::to_sys(changed) <= abandonedAge) continue;
        if (fs::remove_all(it->path(), statError) > 0 && !statError) removed.push_back(name);
    }
    return removed;
}

}  // namespace fernlatch::platform
