/*
 * Finds whether the share helper's desktop entry is installed and whether it is hidden, and turns
 * that state into a status line. applicationFolders builds the search order: the per-user data
 * folder first, when it can be resolved, then each shared data folder. shareEntryState takes the
 * first entry along that order that can be read, so a per-user entry overrides shared ones.
 * statusLine renders the state as "+ " or "- " before the extension identifier, or as nothing when
 * the entry is absent.
 */
#include "Share/ShareEntry.h"

#include <fstream>
#include <optional>

#include "Platform/Paths.h"

namespace fernlatch::share {

namespace fs = std::filesystem;

namespace {

// Strips spaces, tabs and carriage returns from both ends: " Hidden = true\r" gives "Hidden =
// true", and an all-blank line gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Whether the entry says Hidden=true in its [Desktop Entry] group; nullopt when it cannot be read.
std::optional<bool> entryIsHidden(const fs::path& entry) {
    std::ifstream file(entry);
    if (!file) return std::nullopt;
    bool inMainGroup = false;
    bool hidden = false;
    for (std::string line; std::getline(file, line);) {
        const std::string_view text = trimmed(line);
        // Each group header switches the current group, so a Hidden key in any group other than
        // [Desktop Entry] is ignored.
        if (text.starts_with('[')) {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        if (!inMainGroup || equals == std::string_view::npos) continue;
        // A later Hidden line overrides an earlier one, and any value other than exactly "true"
        // (such as "True") counts as not hidden.
        if (trimmed(text.substr(0, equals)) == "Hidden") hidden = trimmed(text.substr(equals + 1)) == "true";
    }
    // A read error part way through makes the entry unreadable instead of giving an answer from
    // half the file.
    if (file.bad()) return std::nullopt;
    return hidden;
}

}  // namespace

std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> folders;
    try {
        folders.push_back(platform::dataHome() / "applications");
    } catch (const platform::PathError&) {
        // Without a home folder there is no per-user data folder; the shared ones still count.
    }
    for (const fs::path& folder : platform::dataDirs()) folders.push_back(folder / "applications");
    return folders;
}

ShareEntryState shareEntryState(const std::vector<fs::path>& applicationFolders) {
    for (const fs::path& folder : applicationFolders) {
        const fs::path entry = folder / shareEntryFileName;
        std::error_code ignored;
        if (!fs::is_regular_file(entry, ignored)) continue;
        // An entry that exists but cannot be read falls through to the next folder instead of
        // deciding the state.
        if (auto hidden = entryIsHidden(entry)) return *hidden ? ShareEntryState::hidden : ShareEntryState::enabled;
    }
    return ShareEntryState::absent;
}

std::string statusLine(ShareEntryState state) {
    switch (state) {
    case ShareEntryState::absent:
        return {};
    case ShareEntryState::enabled:
        return "+ " + std::string(shareExtensionIdentifier) + "\n";
    case ShareEntryState::hidden:
        return "- " + std::string(shareExtensionIdentifier) + "\n";
    }
    // Reached only for a value outside the three cases, which reads as absent.
    return {};
}

}  // namespace fernlatch::share
