/*
 * Finds the share helper's desktop entry and reads whether it is switched off and which program it
 * runs. applicationFolders lists the folders in lookup order: the per-user data home when it can
 * be resolved, then each shared data folder. findShareEntry goes through them and stops at the
 * first regular file of the entry's name that reads. readEntry looks only at the [Desktop Entry]
 * group. statusLine turns the resulting state into the status text.
 */
#include "FernLatchCore/ShareEntry.h"

#include <fstream>
#include <optional>

#include "Platform/DesktopEntryText.h"
#include "Platform/Paths.h"

namespace fernlatch {

namespace fs = std::filesystem;

namespace {

// Strips spaces, tabs and carriage returns from both ends, so " Hidden = true\r" yields "Hidden =
// true". A blank line yields an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// What the [Desktop Entry] group says; nullopt when the file cannot be read.
std::optional<ShareEntry> readEntry(const fs::path& entry) {
    std::ifstream file(entry);
    if (!file) return std::nullopt;
    bool inMainGroup = false;
    bool hidden = false;
    std::string program;
    for (std::string line; std::getline(file, line);) {
        const std::string_view text = trimmed(line);
        // Every group header resets the flag, so keys in a later group such as a [Desktop Action
        // …] are ignored even when they repeat Hidden or Exec.
        if (text.starts_with('[')) {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        if (!inMainGroup || equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(text.substr(0, equals));
        const std::string_view value = trimmed(text.substr(equals + 1));
        // A later line overrides an earlier one. Only the exact value "true" hides the entry, so
        // "True" or "1" leave it enabled.
        if (key == "Hidden") hidden = value == "true";
        if (key == "Exec") program = platform::execProgram(value);
    }
    // A read error partway through makes the file count as unreadable, so the caller goes on to
    // the next folder. Reaching the end of the file is the normal exit.
    if (file.bad()) return std::nullopt;
    return ShareEntry{hidden ? ShareEntryState::hidden : ShareEntryState::enabled, std::move(program)};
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

ShareEntry findShareEntry(const std::vector<fs::path>& applicationFolders) {
    for (const fs::path& folder : applicationFolders) {
        const fs::path entry = folder / shareEntryFileName;
        std::error_code ignored;
        // A missing path, a folder, or a status error all skip the folder. is_regular_file follows
        // links, so a link to a regular file is read.
        if (!fs::is_regular_file(entry, ignored)) continue;
        if (auto found = readEntry(entry)) return *found;
    }
    // No readable entry anywhere gives absent with an empty program.
    return {};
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
    return {};
}

}  // namespace fernlatch
