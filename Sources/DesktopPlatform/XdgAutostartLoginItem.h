// The login item of the XDG autostart rules: a desktop entry in the user's autostart folder, which the
// desktop runs at login.
//
//     XdgAutostartLoginItem().setEnabled(true);   // writes ~/.config/autostart/fernlatch.desktop
//
// The entry runs the installed program by the link its install puts in bin/, which an update keeps
// pointing at the current version: ~/.local/bin/fernlatch for the per-user install, /usr/bin/fernlatch for
// the package. Switching on writes the entry (mode 0600, atomically, the folder made 0700 when
// missing) over whatever was there; switching off removes it, and an absent entry is already off. An
// entry that the desktop's own settings switched off (Hidden=true, X-GNOME-Autostart-enabled=false)
// reads as not enabled. Error texts: "autostart entry: " and the file's failure ("cannot write <path>:
// <reason>", "cannot create folder …", "cannot remove …").
#pragma once

#include <filesystem>

#include "DesktopPlatform/LoginItem.h"

namespace fernlatch::platform {

class XdgAutostartLoginItem : public LoginItem {
public:
    // ${XDG_CONFIG_HOME:-~/.config}/autostart/fernlatch.desktop
    static std::filesystem::path entryPath();
    // <prefix>/bin/fernlatch when the running program lies in <prefix>/lib/fernlatch/<version>/ and that link
    // exists; else (a copy run from a build folder) ~/.local/bin/fernlatch, where scripts/install puts it.
    static std::filesystem::path installedProgram();
    static std::filesystem::path installedProgram(const std::filesystem::path& runningExecutable);

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;
};

}  // namespace fernlatch::platform
