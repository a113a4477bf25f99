#include "Platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace fernlatch::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<fs::path> homeFromPasswordEntry() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    int status;
    while ((status = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
    return fs::path(found->pw_dir);
}

}  // namespace

fs::path homeDir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (auto home = homeFromPasswordEntry()) return *home;
    throw PathError(PathErrorCase::noHomeDirectory,
                    "cannot find the home folder: HOME is not set and the user has no password entry");
}

fs::path dataHome() {
    if (auto path = absoluteFromEnvironment("XDG_DATA_HOME")) return *path;
    return homeDir() / ".local" / "share";
}

std::vector<fs::path> dataDirs() {
    const char* value = std::getenv("XDG_DATA_DIRS");
    if (value == nullptr || *value == '\0') return {"/usr/local/share", "/usr/share"};
    std::vector<fs::path> folders;
    std::string_view rest(value);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(':'), rest.size());
        fs::path folder(rest.substr(0, end));
        if (folder.is_absolute()) folders.push_back(std::move(folder));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return folders;
}

fs::path configHome() {
    if (auto path = absoluteFromEnvironment("XDG_CONFIG_HOME")) return *path;
    return homeDir() / ".config";
}

std::optional<fs::path> runtimeDir() {
    return absoluteFromEnvironment("XDG_RUNTIME_DIR");
}

fs::path applicationSupportDir() {
    return dataHome() / "FernLatch";
}

std::optional<fs::path> appGroupDir() {
    if (const char* overridden = std::getenv("FERNLATCH_APP_GROUP_DIR")) {
        if (*overridden == '\0') return std::nullopt;
        return fs::path(overridden);
    }
    return dataHome() / "group.com.pellwick.fernlatch";
}

fs::path configDir() {
    return configHome() / "FernLatch";
}

}  // namespace fernlatch::platform
