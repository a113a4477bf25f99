#include "Support/WriteProtect.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace fernlatch::testing {

namespace {

namespace fs = std::filesystem;

// Sets or clears the immutable flag; the error's text when the file system refuses.
std::string setImmutable(const fs::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    int flags = 0;
    std::string failure;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        failure = std::strerror(errno);
    } else {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) failure = std::strerror(errno);
    }
    ::close(fd);
    return failure;
}

}  // namespace

WriteProtect::WriteProtect(fs::path folder) : folder_(std::move(folder)), immutable_(::geteuid() == 0) {
    if (immutable_) {
        if (const std::string failure = setImmutable(folder_, true); !failure.empty()) {
            throw std::runtime_error("cannot make " + folder_.string() + " immutable: " + failure);
        }
        return;
    }
    before_ = fs::status(folder_).permissions();
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
}

WriteProtect::~WriteProtect() {
    if (immutable_) {
        setImmutable(folder_, false);
    } else {
        std::error_code ignored;
        fs::permissions(folder_, before_, ignored);
    }
}

}  // namespace fernlatch::testing
