// The share helper in the file managers' own menus. A desktop entry that names file types would make the
// helper the program that opens every one of those types the user never chose a program for (an entry in
// the user's applications folder outranks the system's), so the helper's entry names none, and each file
// manager offers it through its own mechanism instead, in the user's data folder:
//
//     nautilus/scripts/Send with FernLatch           GNOME Files, Scripts submenu       a shell script, 0755
//     kio/servicemenus/fernlatch-share.desktop       Dolphin                            a service menu, 0755
//     nemo/actions/fernlatch-share.nemo_action       Nemo                               an action, 0644
//     Thunar/sendto/fernlatch-share.desktop          Thunar, Send To submenu            an entry, 0644
//
// Each starts the helper with the URIs of the chosen files and folders (it sends a folder's files), on any
// selection of them, and is shown only while the helper exists
// (TryExec, Dependencies); GNOME Files shows every script, so the script, when it is chosen after the
// helper went, says so in a notification and removes itself. KIO runs a service menu from the user's folder only when
// it is executable.
//
//     ShareMenus menus(platform::dataHome());
//     menus.follow(findShareEntry(applicationFolders()));   // the tray program, at start and on each check
//
// The menus follow the helper's desktop entry (ShareEntry.h): written while it is on, running the program
// it names, and removed when it is switched off. Writes are atomic and leave a file with the same content
// and mode alone. Failures throw platform::FileError.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FernLatchCore/ShareEntry.h"

namespace fernlatch {

class ShareMenus {
public:
    // What every menu calls the helper's item.
    static constexpr std::string_view itemName = "Send with FernLatch";

    explicit ShareMenus(std::filesystem::path dataHome);

    // The four files, in the order of the table above.
    std::vector<std::filesystem::path> files() const;

    // Writes each file so that it starts `helper` (a path, or a name looked up on PATH).
    void write(const std::string& helper) const;
    // Removes the files that exist.
    void remove() const;
    // write(entry.program) for an enabled entry that names a program, remove() for a hidden one, nothing
    // when there is no entry (a copy run from its build folder leaves the installed copy's menus alone).
    void follow(const ShareEntry& entry) const;

private:
    std::filesystem::path dataHome_;
};

}  // namespace fernlatch
