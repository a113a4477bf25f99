#include "Platform/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace fernlatch::platform {

namespace {

// Reads with `read(at, count, filled)` until `into` is full or the file ends: the count read, or -1 with
// errno set.
template <class Read>
ssize_t fill(std::span<std::uint8_t> into, Read read) noexcept {
    std::size_t filled = 0;
    while (filled < into.size()) {
        const ssize_t count = read(into.data() + filled, into.size() - filled, filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(filled);
}

}  // namespace

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    close();
}

int FileDescriptor::close() noexcept {
    if (fd_ < 0) return 0;
    // The descriptor is gone after close() whatever it returns, EINTR included: never close it twice.
    return ::close(std::exchange(fd_, -1));
}

int FileDescriptor::writeAll(ByteView bytes) const noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that takes nothing would be repeated for ever.
        if (written == 0) return EIO;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

ssize_t FileDescriptor::readFull(std::span<std::uint8_t> into) const noexcept {
    return fill(into, [this](std::uint8_t* at, std::size_t count, std::size_t) { return ::read(fd_, at, count); });
}

ssize_t FileDescriptor::readFullAt(std::span<std::uint8_t> into, std::int64_t offset) const noexcept {
    return fill(into, [this, offset](std::uint8_t* at, std::size_t count, std::size_t filled) {
        return ::pread(fd_, at, count, static_cast<off_t>(offset + static_cast<std::int64_t>(filled)));
    });
}

}  // namespace fernlatch::platform
