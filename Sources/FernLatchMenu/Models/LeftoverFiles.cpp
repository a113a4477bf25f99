#include "FernLatchMenu/Models/LeftoverFiles.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <system_error>

namespace fernlatch::menu::LeftoverFiles {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view partialSuffix = ".partial";
constexpr std::string_view sidecarSuffix = ".partial.meta.json";
constexpr std::size_t temporarySuffixLength = 6;

// "." + a name + "." + six letters or digits.
bool isWriteTemporary(std::string_view name) {
    if (name.size() < 1 + 1 + 1 + temporarySuffixLength || !name.starts_with('.')) return false;
    const std::string_view suffix = name.substr(name.size() - temporarySuffixLength);
    return name[name.size() - temporarySuffixLength - 1] == '.' &&
           std::ranges::all_of(suffix, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// When a regular file (not a link) was last written; none for anything else.
std::optional<std::chrono::system_clock::time_point> regularFileTime(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error)) || error) return std::nullopt;
    const fs::file_time_type written = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return std::chrono::file_clock::to_sys(written);
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

bool removed(const fs::path& path) {
    std::error_code ignored;
    return fs::remove(path, ignored);
}

}  // namespace

std::vector<std::string> removeInterruptedWrites(const fs::path& folder, std::chrono::system_clock::time_point now) {
    std::vector<std::string> gone;
    for (const std::string& name : namesIn(folder)) {
        if (!isWriteTemporary(name)) continue;
        const auto written = regularFileTime(folder / name);
        if (written && now - *written > interruptedWriteAge && removed(folder / name)) gone.push_back(name);
    }
    return gone;
}

std::vector<std::string> removeAbandonedPartials(const fs::path& receiveFolder,
                                                 std::chrono::system_clock::time_point now) {
    std::vector<std::string> gone;
    const auto stale = [&](const fs::path& path) {
        const auto written = regularFileTime(path);
        return written && now - *written > partialAge;
    };
    for (const std::string& name : namesIn(receiveFolder)) {
        const fs::path path = receiveFolder / name;
        if (name.ends_with(partialSuffix)) {
            const fs::path sidecar = receiveFolder / (name + ".meta.json");
            if (!stale(path)) continue;
            if (removed(path)) gone.push_back(name);
            if (regularFileTime(sidecar) && removed(sidecar)) gone.push_back(sidecar.filename().string());
        } else if (name.ends_with(sidecarSuffix)) {
            const fs::path partial =
                receiveFolder / name.substr(0, name.size() - std::string_view(".meta.json").size());
            std::error_code error;
            const bool partialThere = fs::exists(fs::symlink_status(partial, error));
            if (!partialThere && stale(path) && removed(path)) gone.push_back(name);
        }
    }
    std::ranges::sort(gone);
    return gone;
}

}  // namespace fernlatch::menu::LeftoverFiles
