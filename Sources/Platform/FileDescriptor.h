// An open file descriptor owned by one object, closed when the owner goes.
//
//     FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
//     if (fd.get() < 0) throw ...;          // a failed open is held as -1 and closes nothing
//     if (fd.close() != 0) throw ...;       // close now where its result matters (after writing)
//
// Movable, not copyable; a moved-from owner holds -1.
#pragma once

#include <unistd.h>

#include <utility>

namespace fernlatch::platform {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Closes now; returns close()'s result.
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

}  // namespace fernlatch::platform
