/*
 * Opens a folder once and reaches its entries relative to that descriptor, with O_NOFOLLOW added
 * to each call.
 */
#include "Platform/Folder.h"

#include <fcntl.h>

#include <string>
#include <utility>

namespace fernlatch::platform {

std::shared_ptr<const Folder> Folder::open(const std::filesystem::path& path) {
    // With O_DIRECTORY and O_NOFOLLOW, both a non-folder and a link to a folder fail. errno from
    // open is left for the caller.
    FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor.isOpen()) return nullptr;
    // The constructor is private, so the shared pointer is made with new rather than make_shared.
    return std::shared_ptr<const Folder>(new Folder(path, std::move(descriptor)));
}

bool Folder::entry(std::string_view name, struct stat& status) const {
    return ::fstatat(descriptor_.get(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

FileDescriptor Folder::openEntry(std::string_view name, int flags, mode_t mode) const {
    return FileDescriptor(::openat(descriptor_.get(), std::string(name).c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

}  // namespace fernlatch::platform
