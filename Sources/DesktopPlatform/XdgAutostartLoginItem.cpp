/*
 * Reads, writes and removes the autostart desktop entry. isEnabled reads the entry through
 * SecureFile and scans its [Desktop Entry] group for a key that switches it off; a file that
 * cannot be read counts as off. setEnabled either writes the text built by entryText, which names
 * the program that installedProgram resolves from the running executable, or unlinks the entry.
 * File failures come out as a LoginItemError whose text starts with "autostart entry: ".
 */
#include "DesktopPlatform/XdgAutostartLoginItem.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "Platform/AppIdentity.h"
#include "Platform/Bytes.h"
#include "Platform/DesktopEntryText.h"
#include "Platform/Paths.h"
#include "Platform/SecureFile.h"

namespace fernlatch::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view entryGroup = "[Desktop Entry]";

LoginItemError failure(LoginItemErrorCase errorCase, const std::string& reason) {
    return {errorCase, "autostart entry: " + reason};
}

// The group header comes first, so switchedOff reads the keys that follow as the entry group's.
// X-GNOME-Autostart-enabled=true keeps a freshly written entry reading as on.
std::string entryText() {
    std::string text(entryGroup);
    text += "\nType=Application";
    text += "\nName=" + std::string(AppIdentity::name);
    text += "\nExec=" + execArgument(XdgAutostartLoginItem::installedProgram().string());
    text += "\nIcon=" + std::string(AppIdentity::bundleIdentifier);
    text += "\nTerminal=false";
    text += "\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // The first match guarantees that find_last_not_of finds a character too. For "  a b \t",
    // first is 2 and last is 4, which gives "a b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether the entry's own group switches it off, as desktops do to turn an autostart entry off.
bool switchedOff(std::string_view text) {
    // Only keys after a line that is exactly "[Desktop Entry]" count; keys in any other group are
    // skipped. One switch-off line is enough, whatever follows it.
    bool inEntryGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // A last line with no newline is still read, and then the loop ends.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.starts_with('[')) {
            inEntryGroup = line == entryGroup;
            continue;
        }
        const auto equals = line.find('=');
        if (!inEntryGroup || equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return true;
        }
    }
    return false;
}

}  // namespace

fs::path XdgAutostartLoginItem::entryPath() {
    return configHome() / "autostart" / "fernlatch.desktop";
}

fs::path XdgAutostartLoginItem::installedProgram() {
    return installedProgram("/proc/self/exe");
}

fs::path XdgAutostartLoginItem::installedProgram(const fs::path& runningExecutable) {
    std::error_code error;
    // Resolves the /proc/self/exe link, so a program under <prefix>/lib/fernlatch/<version>/ gives
    // a version folder whose parent is lib/fernlatch, and the link becomes <prefix>/bin/fernlatch.
    const fs::path versionFolder = fs::weakly_canonical(runningExecutable, error).parent_path();
    const fs::path programs = versionFolder.parent_path();
    if (!error && programs.filename() == "fernlatch" && programs.parent_path().filename() == "lib") {
        const fs::path link = programs.parent_path().parent_path() / "bin" / "fernlatch";
        // The error_code form does not throw, so a failed check also falls back to the per-user
        // path.
        if (fs::exists(link, error)) return link;
    }
    return homeDir() / ".local" / "bin" / "fernlatch";
}

bool XdgAutostartLoginItem::isEnabled() const {
    try {
        // An absent or unreadable entry throws FileError, which reads as not enabled.
        return !switchedOff(asText(SecureFile::readAll(entryPath())));
    } catch (const FileError&) {
        return false;
    }
}

void XdgAutostartLoginItem::setEnabled(bool enabled) {
    const fs::path entry = entryPath();
    if (enabled) {
        try {
            SecureFile::writeAtomically(entry, asBytes(entryText()));
        } catch (const FileError& error) {
            throw failure(LoginItemErrorCase::writeFailed, error.what());
        }
    } else if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
        throw failure(LoginItemErrorCase::removeFailed,
                      "cannot remove " + entry.string() + ": " + std::generic_category().message(errno));
    }
}

}  // namespace fernlatch::platform
