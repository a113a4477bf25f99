// The one owner of an open file descriptor: move-only, closed by its destructor on every way out.
//
//     FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
//     if (!file.isOpen()) throw ... errno ...;
//     std::vector<std::uint8_t> head(64);
//     const ssize_t count = file.readFull(head);          // -1 with errno set on failure
//     if (int error = out.writeAll(bytes); error != 0) throw ... error ...;
//     if (out.close() != 0) throw ... errno ...;          // when the close itself matters (written files)
//
// The destructor ignores an error of closing, as a reader may; a writer that must know whether its bytes
// were taken calls close() itself. The calls retry after interruptions (EINTR) and report failures as
// errno values, so that each caller words them in its own error terms.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>

#include "Platform/Bytes.h"

namespace fernlatch::platform {

class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    // Takes over `fd`; a negative value makes a descriptor that is not open.
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const noexcept { return fd_; }
    bool isOpen() const noexcept { return fd_ >= 0; }

    // Closes now; close()'s result (0, or -1 with errno set). A descriptor that is not open gives 0.
    int close() noexcept;

    // Writes every byte at the current position; 0 once all are written, else the errno of the write
    // that failed (bytes before it may have been written).
    int writeAll(ByteView bytes) const noexcept;

    // Reads from the current position until `into` is full or the file ends: the count read (less than
    // into.size() only at the end of the file), or -1 with errno set.
    ssize_t readFull(std::span<std::uint8_t> into) const noexcept;
    // The same from `offset` of the file, whatever the current position, which stays where it is.
    ssize_t readFullAt(std::span<std::uint8_t> into, std::int64_t offset) const noexcept;

private:
    int fd_ = -1;
};

}  // namespace fernlatch::platform
