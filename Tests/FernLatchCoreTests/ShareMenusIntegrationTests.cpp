// The menus' files as the file managers use them: the script run the way GNOME Files runs it, and the
// Thunar entry started by GLib, whose reading of Exec and TryExec is the one Thunar uses; Dolphin and Nemo
// read the same quoting. The helper is a stand-in that records its arguments, at a path that needs quoting.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FernLatchCore/ShareMenus.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/Waiting.h"

namespace fernlatch {
namespace {

namespace fs = std::filesystem;

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The lines of a file, each ended by a line break.
std::vector<std::string> linesOf(const fs::path& file) {
    const std::string text(asText(platform::SecureFile::readAll(file)));
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class ShareMenusIntegrationTests : public ::testing::Test {
protected:
    ShareMenusIntegrationTests() {
        fs::create_directories(helper_.parent_path());
        testing::writeScript(helper_, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                          shellQuoted(record_.string()) + ".new && mv " +
                                          shellQuoted(record_.string()) + ".new " + shellQuoted(record_.string()));
        menus_.write(helper_.string());
    }

    // The helper's arguments, once it has run; empty when it did not within the tests' wait limit.
    std::vector<std::string> recorded() const {
        return testing::pollUntil([&] { return fs::exists(record_); }) ? linesOf(record_) : std::vector<std::string>();
    }

    testing::TempHome home_;
    const fs::path helper_ = home_.root() / "my \"apps\" $HOME" / "fernlatch-share";
    const fs::path record_ = home_.root() / "arguments";
    const ShareMenus menus_{home_.dataHome()};
};

TEST_F(ShareMenusIntegrationTests, GnomeFilesScriptHandsTheChosenFilesUrisToTheHelper) {
    const std::string uris = "file:///home/ada/a%20b.jpg\nfile:///home/ada/it's%20*.pdf\n";
    ::setenv("NAUTILUS_SCRIPT_SELECTED_URIS", uris.c_str(), 1);
    const int status = std::system(shellQuoted(menus_.files()[0].string()).c_str());
    ::unsetenv("NAUTILUS_SCRIPT_SELECTED_URIS");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"file:///home/ada/a%20b.jpg", "file:///home/ada/it's%20*.pdf"}));
}

// Once the helper is gone, the script tells the user through whichever notifier the desktop has, then takes
// itself away, so it says so once. The notifiers are stand-ins that record their arguments, and PATH holds
// nothing else but rm.
TEST_F(ShareMenusIntegrationTests, GnomeFilesScriptSaysTheHelperIsGoneOnceAndTakesItselfAway) {
    const std::vector<std::string> notifySend = {"--app-name=FernLatch", "FernLatch isn't installed any more",
                                                 "Send with FernLatch leaves the Scripts menu. Nothing was sent."};
    const std::vector<std::string> gdbus = {"call",
                                            "--session",
                                            "--dest=org.freedesktop.Notifications",
                                            "--object-path=/org/freedesktop/Notifications",
                                            "--method=org.freedesktop.Notifications.Notify",
                                            "\"FernLatch\"",
                                            "uint32 0",
                                            "\"\"",
                                            "\"FernLatch isn't installed any more\"",
                                            "\"Send with FernLatch leaves the Scripts menu. Nothing was sent.\"",
                                            "@as []",
                                            "@a{sv} {}",
                                            "int32 -1"};
    struct Case {
        std::vector<std::string> notifiers;  // the stand-ins on PATH
        std::string called;                  // the one the script must call, "" for none
        std::vector<std::string> arguments;
    };
    for (const Case& each : {Case{{"notify-send", "gdbus"}, "notify-send", notifySend}, Case{{"gdbus"}, "gdbus", gdbus},
                             Case{{}, "", {}}}) {
        SCOPED_TRACE(each.called.empty() ? "no notifier" : each.called);
        const fs::path tools = home_.root() / "tools";
        fs::remove_all(tools);
        fs::create_directories(tools);
        fs::create_symlink("/bin/rm", tools / "rm");
        for (const std::string& notifier : each.notifiers) {
            testing::writeScript(tools / notifier, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                                       shellQuoted((tools / (notifier + ".called")).string()));
        }
        menus_.write(helper_.string());
        fs::remove(helper_);
        const fs::path script = menus_.files()[0];
        const std::string run = "PATH=" + shellQuoted(tools.string()) + " " + shellQuoted(script.string());
        EXPECT_NE(std::system(run.c_str()), 0);
        EXPECT_FALSE(fs::exists(script));
        for (const std::string& notifier : each.notifiers) {
            const fs::path called = tools / (notifier + ".called");
            EXPECT_EQ(fs::exists(called), notifier == each.called) << notifier;
            if (notifier == each.called) {
                EXPECT_EQ(linesOf(called), each.arguments);
            }
        }
        testing::writeScript(helper_, "exit 0");
    }
}

TEST_F(ShareMenusIntegrationTests, ThunarsEntryStartsTheHelperThroughGlib) {
    const fs::path entry = menus_.files()[3];
    EXPECT_EQ(std::system(("desktop-file-validate " + shellQuoted(entry.string())).c_str()), 0);
    const std::string launch = "gio launch " + shellQuoted(entry.string()) + " '/home/ada/a b.jpg' /home/ada/c.pdf";
    ASSERT_EQ(std::system(launch.c_str()), 0);
    const std::vector<std::string> arguments = recorded();
    ASSERT_EQ(arguments.size(), 2u) << "the helper did not start";
    EXPECT_TRUE(arguments[0].ends_with("/home/ada/a b.jpg") || arguments[0] == "file:///home/ada/a%20b.jpg")
        << arguments[0];

    // Without the helper the entry does not load at all (TryExec), so Thunar leaves it out of its menu.
    fs::remove(record_);
    fs::remove(helper_);
    EXPECT_NE(std::system((launch + " 2>/dev/null").c_str()), 0);
    EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace fernlatch
