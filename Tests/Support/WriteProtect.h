// Makes a folder refuse new, renamed and removed entries for as long as it lives, also for root, whom
// permissions do not stop: for root the folder gets the file system's immutable flag (changes then fail
// with "Operation not permitted"), for others it becomes read-only to its owner ("Permission denied").
//
//     WriteProtect locked(batchFolder);   // remove_all(batchFolder) fails until `locked` ends
//
// The constructor throws std::runtime_error when the folder cannot be protected (a file system without
// the immutable flag). The folder's files themselves stay writable.
#pragma once

#include <filesystem>

namespace fernlatch::testing {

class WriteProtect {
public:
    explicit WriteProtect(std::filesystem::path folder);
    ~WriteProtect();
    WriteProtect(const WriteProtect&) = delete;
    WriteProtect& operator=(const WriteProtect&) = delete;

private:
    const std::filesystem::path folder_;
    const bool immutable_;
    std::filesystem::perms before_ = std::filesystem::perms::none;
};

}  // namespace fernlatch::testing
