// A folder held open by its descriptor, its entries reached through it (openat, fstatat), never by a path
// walked again: once it is open, a link or another folder put in its place, or in the place of a folder
// above it, leads nothing done through it elsewhere.
//
//     auto batch = Folder::open(outbox / id);            // null: not a real folder (a link to one is not)
//     struct stat status {};
//     if (batch->entry("photo.jpg", status) && S_ISREG(status.st_mode)) ...
//     FileDescriptor file = batch->openEntry("photo.jpg", O_RDONLY | O_NONBLOCK);
//
// Entries are named by plain names, directly inside the folder; a link in an entry's place is never
// followed. A name with folders on the way ("incoming/x") reaches them as a path does, links followed: for
// a look that only asks whether something is there. Any thread.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "Platform/FileDescriptor.h"

namespace fernlatch::platform {

class Folder {
public:
    // `path` opened when it is a folder and not a link to one; null else, errno set.
    static std::shared_ptr<const Folder> open(const std::filesystem::path& path);

    // Where the folder was when it was opened: for names shown and logged, never to reach it again.
    const std::filesystem::path& path() const { return path_; }

    // The status of entry `name` itself, as lstat gives it: false, errno set, when there is none.
    bool entry(std::string_view name, struct stat& status) const;
    // Entry `name` opened with `flags`, O_NOFOLLOW and O_CLOEXEC added, made with `mode` by O_CREAT: not
    // open, errno set, on a failure (ELOOP for a link).
    FileDescriptor openEntry(std::string_view name, int flags, mode_t mode = 0) const;

private:
    Folder(std::filesystem::path path, FileDescriptor descriptor)
        : path_(std::move(path)), descriptor_(std::move(descriptor)) {}

    const std::filesystem::path path_;
    const FileDescriptor descriptor_;
};

}  // namespace fernlatch::platform
