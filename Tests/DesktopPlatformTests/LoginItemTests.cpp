/*
 * Tests the login item that turns start-at-login on and off by writing or deleting a desktop entry
 * in the autostart folder under a temporary home. Helpers read and write files and build the exact
 * entry text, where only the Exec value differs. The tests cover the entry's content and
 * permissions, how the program path is quoted, which launcher the entry runs, entries turned off
 * by keys, and failures that must leave the earlier state in place.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "DesktopPlatform/XdgAutostartLoginItem.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/Throws.h"

namespace fernlatch::platform {
namespace {

namespace fs = std::filesystem;
using fernlatch::testing::expectError;
using fernlatch::testing::modeOf;
using fernlatch::testing::TempHome;

std::string contentOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void write(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << content;
}

std::string expectedEntry(const std::string& execValue) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=FernLatch\n"
           "Exec=" +
           execValue +
           "\n"
           "Icon=com.pellwick.fernlatch\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

TEST(LoginItemTests, SwitchingOnWritesTheAutostartEntryAndSwitchingOffRemovesIt) {
    TempHome home;
    const fs::path entry = home.configHome() / "autostart" / "fernlatch.desktop";
    EXPECT_EQ(XdgAutostartLoginItem::entryPath(), entry);
    XdgAutostartLoginItem loginItem;
    EXPECT_FALSE(loginItem.isEnabled());

    loginItem.setEnabled(true);
    EXPECT_TRUE(loginItem.isEnabled());
    // The test binary has no install link beside it, so the entry falls back to the launcher under
    // the home's .local/bin, in quotes.
    EXPECT_EQ(contentOf(entry), expectedEntry("\"" + (home.home() / ".local/bin/fernlatch").string() + "\""));
    // The entry is readable and writable by its owner only, and its folder is open to its owner
    // only.
    EXPECT_EQ(modeOf(entry), 0600u);
    EXPECT_EQ(modeOf(entry.parent_path()), 0700u);
    loginItem.setEnabled(true);
    EXPECT_TRUE(loginItem.isEnabled());

    loginItem.setEnabled(false);
    EXPECT_FALSE(loginItem.isEnabled());
    EXPECT_FALSE(fs::exists(entry));
    loginItem.setEnabled(false);  // already off
    EXPECT_FALSE(loginItem.isEnabled());
}

TEST(LoginItemTests, TheProgramPathIsQuotedForTheExecLine) {
    TempHome home;
    // The home path holds a quote, a dollar sign, a percent sign and a trailing backslash, each of
    // which the Exec value must escape.
    const fs::path odd = home.root() / "my \"home\" $USER 100%\\";
    ::setenv("HOME", odd.c_str(), 1);  // TempHome restores it
    XdgAutostartLoginItem().setEnabled(true);
    // Traced: a quote becomes backslash-quote, the dollar gets a backslash and the backslash is
    // doubled, then the entry's string escaping doubles every backslash again; the percent is
    // doubled. So the quote ends up with two backslashes before it and the lone backslash as four.
    EXPECT_EQ(contentOf(XdgAutostartLoginItem::entryPath()),
              expectedEntry("\"" + home.root().string() + R"(/my \\"home\\" \\$USER 100%%\\\\/.local/bin/fernlatch")"));
}

// At login the desktop starts the install the program runs from, by the link its updates keep current.
TEST(LoginItemTests, TheEntryRunsTheLinkOfTheInstallTheProgramRunsFrom) {
    TempHome home;
    const fs::path root = home.root();
    // Builds two installs, each with a versioned program under lib and a relative link in bin
    // pointing at it.
    for (const char* prefix : {"usr", "home/.local"}) {
        const fs::path program = root / prefix / "lib/fernlatch/1.0.0/fernlatch";
        write(program, "");
        fs::create_directories(root / prefix / "bin");
        fs::create_symlink("../lib/fernlatch/1.0.0/fernlatch", root / prefix / "bin/fernlatch");
    }
    // An install without the bin link and a program in a build tree both fall back to the launcher
    // under the home.
    write(root / "opt/lib/fernlatch/1.0.0/fernlatch", "");  // no link beside it
    write(root / "build/Sources/FernLatchMenu/fernlatch", "");
    const struct {
        fs::path running;
        fs::path launcher;
    } cases[] = {
        {root / "usr/lib/fernlatch/1.0.0/fernlatch", root / "usr/bin/fernlatch"},
        {root / "usr/bin/fernlatch", root / "usr/bin/fernlatch"},  // started by its link
        {root / "home/.local/lib/fernlatch/1.0.0/fernlatch", root / "home/.local/bin/fernlatch"},
        {root / "opt/lib/fernlatch/1.0.0/fernlatch", home.home() / ".local/bin/fernlatch"},
        {root / "build/Sources/FernLatchMenu/fernlatch", home.home() / ".local/bin/fernlatch"},
    };
    // As the cases show, a program run from a versioned lib folder, or through the link itself,
    // maps to its prefix's bin link only where that link exists.
    for (const auto& c : cases) EXPECT_EQ(XdgAutostartLoginItem::installedProgram(c.running), c.launcher) << c.running;
}

TEST(LoginItemTests, AnEntrySwitchedOffInTheDesktopSettingsIsNotEnabledUntilSwitchedOn) {
    TempHome home;
    XdgAutostartLoginItem loginItem;
    const fs::path entry = XdgAutostartLoginItem::entryPath();
    // Hidden=true or an autostart-enabled key of false turns the entry off, with or without spaces
    // around the equals sign; a Hidden key in another group, here a desktop action, has no effect.
    const std::pair<std::string, bool> cases[] = {
        {"[Desktop Entry]\nExec=fernlatch\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=fernlatch\nX-GNOME-Autostart-enabled = false\n", false},
        {"[Desktop Entry]\nExec=fernlatch\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\nExec=fernlatch\n\n[Desktop Action Quit]\nHidden=true\n", true},
    };
    for (const auto& [content, enabled] : cases) {
        write(entry, content);
        EXPECT_EQ(loginItem.isEnabled(), enabled) << content;
    }
    // Switching on over an entry hidden in the settings rewrites it, so it then counts as on.
    write(entry, cases[0].first);
    loginItem.setEnabled(true);
    EXPECT_TRUE(loginItem.isEnabled());
}

TEST(LoginItemTests, AChangeThatCannotBeMadeThrowsAndLeavesTheStateAsItWas) {
    TempHome home;
    XdgAutostartLoginItem loginItem;
    const fs::path folder = home.configHome() / "autostart";
    // A plain file named like the autostart folder makes creating that folder fail with Not a
    // directory.
    write(folder, "");  // a file where the folder should be
    expectError<LoginItemError>([&] { loginItem.setEnabled(true); }, LoginItemErrorCase::writeFailed,
                                "autostart entry: cannot create folder " + folder.string() + ": Not a directory");
    EXPECT_FALSE(loginItem.isEnabled());

    fs::remove(folder);
    const fs::path entry = XdgAutostartLoginItem::entryPath();
    // A non-empty folder in the entry's place makes the removal fail.
    write(entry / "inside", "");  // a folder in the entry's place
    expectError<LoginItemError>([&] { loginItem.setEnabled(false); }, LoginItemErrorCase::removeFailed,
                                "autostart entry: cannot remove " + entry.string() + ": Is a directory");
    EXPECT_TRUE(fs::exists(entry / "inside"));
}

}  // namespace
}  // namespace fernlatch::platform
