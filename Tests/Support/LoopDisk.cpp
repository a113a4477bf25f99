#include "Support/LoopDisk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "Support/Waiting.h"

namespace fernlatch::testing {

namespace {

// ext4's shutdown (the kernel's uapi headers here do not carry it): with "no log flush", as a disk that goes
// away mid-work, every later step on the file system fails with EIO.
constexpr unsigned long ext4Shutdown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t shutdownWithoutLogFlush = 0x2;

}  // namespace

LoopDisk::LoopDisk(std::filesystem::path mountPoint, Image image) : mountPoint_(std::move(mountPoint)) {
    std::filesystem::create_directories(mountPoint_);
    const std::string file = mountPoint_.string() + ".img";
    std::string mount = "mount -o loop '" + file + "' '" + mountPoint_.string() + "' 2>/dev/null";
    if (image == Image::fresh) mount = "truncate -s 64M '" + file + "' && mkfs.ext4 -q -F '" + file + "' && " + mount;
    // A loop device lets go of its image only once the file system on it is gone for good, which an unmount
    // may leave to later: the image is read again only after that, or the two would see different disks.
    if (image == Image::kept) {
        const std::string released = "test -z \"$(losetup -j '" + file + "')\"";
        pollUntil([&] { return std::system(released.c_str()) == 0; });
    }
    mounted_ = std::system(mount.c_str()) == 0;
}

LoopDisk::~LoopDisk() {
    thaw();
    if (mounted_ && ::umount2(mountPoint_.c_str(), 0) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

void LoopDisk::freeze() {
    frozen_ = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::ioctl(frozen_, FIFREEZE, 0), 0) << std::strerror(errno);
}

void LoopDisk::thaw() {
    if (frozen_ < 0) return;
    ::ioctl(frozen_, FITHAW, 0);
    ::close(std::exchange(frozen_, -1));
}

void LoopDisk::makeReadOnly() {
    ASSERT_EQ(::mount(nullptr, mountPoint_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
}

void LoopDisk::fail() {
    const int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::uint32_t flags = shutdownWithoutLogFlush;
    const int result = ::ioctl(fd, ext4Shutdown, &flags);
    const int error = errno;
    ::close(fd);
    ASSERT_EQ(result, 0) << std::strerror(error);
}

}  // namespace fernlatch::testing
