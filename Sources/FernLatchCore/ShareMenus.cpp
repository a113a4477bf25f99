/*
 * Keeps the four file-manager menu files under a data home in step with the share helper. The
 * menus table pairs each relative path with its permission mode. write builds the four texts in
 * that same order, leaves alone any file that already has the exact content and mode, and
 * otherwise replaces it atomically and then sets its mode. remove deletes each file. follow
 * chooses between write and remove from the entry's state.
 */
#include "FernLatchCore/ShareMenus.h"

#include <initializer_list>

#include "Platform/Bytes.h"
#include "Platform/DesktopEntryText.h"
#include "Platform/SecureFile.h"

namespace fernlatch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view icon = "com.pellwick.fernlatch";
// 0755: executable, as the script and KIO's service menu need.
constexpr fs::perms program = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
// 0644: read by their file managers, not run.
constexpr fs::perms plain =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

struct Menu {
    fs::path file;  // under the data home
    fs::perms mode;
};

// The order here must match the contents array in write, since each text is matched to its path by
// index.
const Menu menus[] = {
    {fs::path("nautilus") / "scripts" / std::string(ShareMenus::itemName), program},
    {fs::path("kio") / "servicemenus" / "fernlatch-share.desktop", program},
    {fs::path("nemo") / "actions" / "fernlatch-share.nemo_action", plain},
    {fs::path("Thunar") / "sendto" / "fernlatch-share.desktop", plain},
};

// The lines of a file, each ended by a line break.
std::string lines(std::initializer_list<std::string> all) {
    // Every line, the last one included, ends with a line break. An empty string gives a blank
    // line.
    std::string text;
    for (const std::string& line : all) text += line + "\n";
    return text;
}

// Wraps the text in single quotes and turns each single quote into '\'' (close the quote, add an
// escaped quote, reopen). So "isn't" becomes 'isn'\''t'.
std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What the script says, once, when it finds the helper gone (the package or the install was taken away).
constexpr std::string_view goneTitle = "FernLatch isn't installed any more";
constexpr std::string_view goneBody = "Send with FernLatch leaves the Scripts menu. Nothing was sent.";

// A GVariant text literal of `text`, which holds no double quote or backslash, for gdbus. Every argument
// of the gdbus call is typed, as a server that does not answer introspection leaves gdbus to guess.
std::string variantText(std::string_view text) {
    // Nothing is escaped, which is why the caller's text must hold no double quote or backslash.
    // The result is passed through shellQuoted, so gdbus receives "…" as one string argument.
    return "\"" + std::string(text) + "\"";
}

std::string nautilusScript(std::string_view helper) {
    // set -f stops globbing. IFS spans two list entries so that it holds just a newline. The
    // unquoted URI list, one URI per line, then splits only at line breaks, keeping spaces inside
    // a URI. rm -f -- "$0" removes the script itself before it exits with status 1.
    return lines({
        "#!/bin/sh",
        "# GNOME Files' Scripts menu: sends the chosen files to a phone with FernLatch, which writes this file",
        "# while its share entry is on. GNOME Files shows every script here, so once the helper is gone the",
        "# script says so in a notification (through notify-send, else gdbus) and takes itself away, the",
        "# first time it is chosen.",
        "helper=" + shellQuoted(helper),
        "if ! command -v \"$helper\" >/dev/null; then",
        "  if command -v notify-send >/dev/null; then",
        "    notify-send --app-name=FernLatch " + shellQuoted(goneTitle) + " " + shellQuoted(goneBody) + " 2>/dev/null",
        "  elif command -v gdbus >/dev/null; then",
        "    gdbus call --session --dest=org.freedesktop.Notifications --object-path=/org/freedesktop/Notifications \\",
        "      --method=org.freedesktop.Notifications.Notify '\"FernLatch\"' 'uint32 0' '\"\"' \\",
        "      " + shellQuoted(variantText(goneTitle)) + " " + shellQuoted(variantText(goneBody)) +
            " '@as []' '@a{sv} {}' 'int32 -1' >/dev/null 2>&1",
        "  fi",
        "  rm -f -- \"$0\"",
        "  exit 1",
        "fi",
        "set -f",
        "IFS='",
        "'",
        "exec \"$helper\" $NAUTILUS_SCRIPT_SELECTED_URIS",
    });
}

// Exec starts the helper with the chosen files' URIs; GLib, KIO and Nemo read its quoting alike. Every menu is
// offered on folders too: the helper sends a folder's files.
std::string dolphinServiceMenu(std::string_view helper) {
    return lines({
        "[Desktop Entry]",
        "Type=Service",
        "X-KDE-ServiceTypes=KonqPopupMenu/Plugin",
        "MimeType=all/all;",
        "Actions=send;",
        "X-KDE-Priority=TopLevel",
        "TryExec=" + platform::entryString(helper),
        "",
        "[Desktop Action send]",
        "Name=" + std::string(ShareMenus::itemName),
        "Icon=" + std::string(icon),
        "Exec=" + platform::execArgument(helper) + " %U",
    });
}

std::string nemoAction(std::string_view helper) {
    // Dependencies is a semicolon-separated list, so each ';' in the helper's entry text is
    // escaped as "\;". The final ';' ends the list.
    std::string dependency;  // one item of a list, whose separator is escaped
    for (char c : platform::entryString(helper)) dependency += c == ';' ? std::string("\\;") : std::string(1, c);
    return lines({
        "[Nemo Action]",
        "Name=" + std::string(ShareMenus::itemName),
        "Comment=Send the selected files to a phone paired with FernLatch",
        "Exec=" + platform::execArgument(helper) + " %U",
        "Icon-Name=" + std::string(icon),
        "Selection=notnone",
        "Extensions=any;",
        "Dependencies=" + dependency + ";",
    });
}

std::string thunarSendTo(std::string_view helper) {
    return lines({
        "[Desktop Entry]",
        "Type=Application",
        "Name=" + std::string(ShareMenus::itemName),
        "Icon=" + std::string(icon),
        "Exec=" + platform::execArgument(helper) + " %U",
        "TryExec=" + platform::entryString(helper),
    });
}

// Throws an io FileError whose message reads "cannot write <path>: <reason>" or "cannot remove
// <path>: <reason>".
[[noreturn]] void fail(std::string_view what, const fs::path& file, const std::error_code& error) {
    throw platform::FileError(platform::FileErrorCase::io,
                              std::string(what) + " " + file.string() + ": " + error.message());
}

// symlink_status does not follow links, so a link in the file's place counts as not holding the
// content and the file is written again. The permission bits must equal the mode exactly. A file
// that cannot be read is treated the same way.
bool holds(const fs::path& file, const std::string& content, fs::perms mode) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (error || !fs::is_regular_file(status) || (status.permissions() & fs::perms::mask) != mode) return false;
    try {
        return asText(platform::SecureFile::readAll(file)) == content;
    } catch (const platform::FileError&) {
        return false;
    }
}

}  // namespace

ShareMenus::ShareMenus(fs::path dataHome) : dataHome_(std::move(dataHome)) {}

// One full path per table row, in table order.
std::vector<fs::path> ShareMenus::files() const {
    std::vector<fs::path> paths;
    for (const Menu& menu : menus) paths.push_back(dataHome_ / menu.file);
    return paths;
}

void ShareMenus::write(const std::string& helper) const {
    const std::string contents[] = {nautilusScript(helper), dolphinServiceMenu(helper), nemoAction(helper),
                                    thunarSendTo(helper)};
    for (std::size_t i = 0; i < std::size(menus); ++i) {
        const fs::path file = dataHome_ / menus[i].file;
        // An unchanged file is not rewritten, so repeated checks leave its timestamps and inode
        // alone.
        if (holds(file, contents[i], menus[i].mode)) continue;
        platform::SecureFile::writeAtomically(file, asBytes(contents[i]));
        std::error_code error;
        // The mode is set after the atomic write. A failure throws at once, leaving the menus
        // written before it in place and the later ones unwritten.
        fs::permissions(file, menus[i].mode, error);
        if (error) fail("cannot write", file, error);
    }
}

void ShareMenus::remove() const {
    for (const fs::path& file : files()) {
        std::error_code error;
        // A missing file is no error here, since fs::remove just reports false. Any real error
        // throws and stops the loop, so the remaining files stay.
        fs::remove(file, error);
        if (error) fail("cannot remove", file, error);
    }
}

void ShareMenus::follow(const ShareEntry& entry) const {
    switch (entry.state) {
    case ShareEntryState::enabled:
        // An enabled entry with no Exec program leaves the existing menus as they are.
        if (!entry.program.empty()) write(entry.program);
        break;
    case ShareEntryState::hidden:
        remove();
        break;
    case ShareEntryState::absent:
        break;
    }
}

}  // namespace fernlatch
