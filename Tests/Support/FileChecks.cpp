/*
 * Small file checks for tests: permission bits and the publisher attribute read without following
 * a final link, folder listings, a whole-file read through SecureFile, and a script writer.
 */
#include "Support/FileChecks.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <fstream>

#include "Platform/Bytes.h"
#include "Platform/SecureFile.h"

namespace fernlatch::testing {

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    // On failure the zeroed status gives mode 0 while the test is still marked failed.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::set<std::string> entriesOf(const std::filesystem::path& folder) {
    std::set<std::string> names;
    // A folder that cannot be opened throws filesystem_error; "." and ".." are never listed.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::optional<std::string> publisherOf(const std::filesystem::path& file) {
    char value[64];
    // A value longer than 64 bytes makes lgetxattr fail with ERANGE, so it reads as no attribute.
    const ssize_t size = ::lgetxattr(file.c_str(), "user.xdg.publisher", value, sizeof value);
    if (size < 0) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

std::string readText(const std::filesystem::path& file) {
    return std::string(asText(platform::SecureFile::readAll(file)));
}

void writeScript(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // owner_all replaces every permission bit, which leaves exactly 0700.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace fernlatch::testing
