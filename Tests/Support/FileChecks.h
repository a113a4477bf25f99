// Small checks on files and folders that many tests share.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace fernlatch::testing {

// The permission bits of a path, not following a final link; fails the test when it does not exist.
mode_t modeOf(const std::filesystem::path& path);

// The names in a folder.
std::set<std::string> entriesOf(const std::filesystem::path& folder);

// The file's "downloaded by" mark (the extended attribute user.xdg.publisher), not following a final link;
// nullopt when it has none.
std::optional<std::string> publisherOf(const std::filesystem::path& file);

// The whole of a file, as the program's own secure reads see it.
std::string readText(const std::filesystem::path& file);

// Writes a shell script (`body` after a "#!/bin/sh" line) to `path` with mode 0700: a stand-in for a
// program that the code under test runs.
void writeScript(const std::filesystem::path& path, const std::string& body);

// Sets the process's umask for a scope.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t previous_;
};

// Sets the process's working folder for a scope.
class WorkingFolderScope {
public:
    explicit WorkingFolderScope(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolderScope() { std::filesystem::current_path(saved_); }
    WorkingFolderScope(const WorkingFolderScope&) = delete;
    WorkingFolderScope& operator=(const WorkingFolderScope&) = delete;

private:
    std::filesystem::path saved_;
};

}  // namespace fernlatch::testing
