// The share helper's desktop entry, "fernlatch-share.desktop": whether it is installed and on, and the program it
// runs. `fernlatch-share --status` reports it to the settings window; the tray program puts the helper in the file
// managers' menus while it is on (ShareMenus.h).
//
//     std::cout << statusLine(findShareEntry(applicationFolders()).state);
//
// The entry is looked up as desktop entries are: in the "applications" folder of each data folder in turn
// ($XDG_DATA_HOME, then each of $XDG_DATA_DIRS), the first file of that name deciding. It is off ("hidden")
// when its [Desktop Entry] group says Hidden=true, which is how a user's own copy of an entry switches off
// one installed for everyone. NoDisplay=true only keeps it out of application menus, as the installed entry
// asks, and does not switch it off. A file that cannot be read is passed over like a missing one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fernlatch {

inline constexpr std::string_view shareEntryFileName = "fernlatch-share.desktop";
// The name the settings window asks about, and the share helper's log identifier.
inline constexpr std::string_view shareExtensionIdentifier = "com.pellwick.fernlatch.share";

enum class ShareEntryState { absent, enabled, hidden };

struct ShareEntry {
    ShareEntryState state = ShareEntryState::absent;
    // The program of the deciding entry's Exec line, its quoting undone; empty when absent or without one
    // (a hidden copy need not name any).
    std::string program;
};

// The "applications" folders of dataHome() and dataDirs(), in lookup order.
std::vector<std::filesystem::path> applicationFolders();

ShareEntry findShareEntry(const std::vector<std::filesystem::path>& applicationFolders);

// "+ com.pellwick.fernlatch.share\n" when enabled, "- com.pellwick.fernlatch.share\n" when hidden, and
// nothing when absent.
std::string statusLine(ShareEntryState state);

}  // namespace fernlatch
