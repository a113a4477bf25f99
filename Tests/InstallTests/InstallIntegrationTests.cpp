// The install rules of this build tree as scripts/install runs them into a fresh home (`cmake --install` into
// ~/.local; the desktop component: the entries, icons, links, man pages and metainfo, without the programs),
// against a system data folder whose viewer and editor open the common types, and scripts/uninstall after.
// What opens a file is asked as the desktops ask it: `gio mime` (GNOME and the GIO-based file managers) and
// `xdg-mime query default` (xdg-open elsewhere).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Platform/DesktopEntryText.h"
#include "Support/TempHome.h"

namespace fernlatch {
namespace {

namespace fs = std::filesystem;

// The types the share entry once named, and two that nothing on the system opens.
constexpr std::array types{"image/jpeg",
                           "image/png",
                           "application/pdf",
                           "text/plain",
                           "text/x-csrc",
                           "video/mp4",
                           "audio/mpeg",
                           "application/zip",
                           "application/octet-stream",
                           "application/vnd.android.package-archive"};

// The share entry as FernLatch installed it before it left the choice of programs to the user: it named
// the common types, and a refreshed mimeinfo.cache listed it for them.
constexpr char olderShareEntry[] =
    "[Desktop Entry]\nType=Application\nName=FernLatch\nExec=true %U\nNoDisplay=true\n"
    "MimeType=application/octet-stream;text/plain;image/jpeg;image/png;application/pdf;video/mp4;audio/mpeg;"
    "application/zip;application/vnd.android.package-archive;\n";

std::string quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

class InstallIntegrationTests : public ::testing::Test {
protected:
    // GIO lists an entry only when its program exists: the system's entries run true(1).
    InstallIntegrationTests() {
        write(system() / "applications" / "viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %U\n"
              "MimeType=image/jpeg;image/png;application/pdf;video/mp4;audio/mpeg;\n");
        write(system() / "applications" / "editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=true %F\nMimeType=text/plain;\n");
        fs::create_directories(home_.root() / "etc-xdg");
        // GIO finds a folder's entries by type through its mimeinfo.cache, which a system's packages keep.
        run("update-desktop-database " + quoted((system() / "applications").string()));
    }

    fs::path prefix() const { return home_.home() / ".local"; }
    fs::path system() const { return home_.root() / "system" / "share"; }

    // Runs `command` in the session this test plays, with the user's data under ~/.local/share; its output.
    std::string run(const std::string& command, int* status = nullptr) const {
        const std::string environment =
            "env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION HOME=" + quoted(home_.home().string()) +
            " XDG_DATA_HOME=" + quoted((prefix() / "share").string()) + " XDG_DATA_DIRS=" + quoted(system().string()) +
            " XDG_CONFIG_DIRS=" + quoted((home_.root() / "etc-xdg").string()) + " ";
        std::string output;
        FILE* pipe = ::popen((environment + command + " 2>&1").c_str(), "r");
        if (pipe == nullptr) return "cannot run " + command;
        std::array<char, 4096> buffer{};
        for (std::size_t read; (read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
            output.append(buffer.data(), read);
        const int result = ::pclose(pipe);
        if (status != nullptr) *status = result;
        return output;
    }

    // What opens each type, by each desktop's question.
    std::map<std::string, std::string> opens() const {
        std::map<std::string, std::string> answers;
        for (const char* type : types) {
            answers[std::string("gio mime ") + type] = run(std::string("gio mime ") + type);
            answers[std::string("xdg-mime query default ") + type] = run(std::string("xdg-mime query default ") + type);
        }
        return answers;
    }

    void install(const fs::path& into) const {
        int status = 0;
        const std::string output = run(std::string("cmake --install ") + quoted(FERNLATCH_BUILD_TREE) +
                                           " --component desktop --prefix " + quoted(into.string()),
                                       &status);
        ASSERT_EQ(status, 0) << output;
    }

    testing::TempHome home_;
};

TEST_F(InstallIntegrationTests, InstallingChangesWhatOpensNoTypeAndUninstallingLeavesNothing) {
    const struct {
        const char* name;
        bool olderInstall;
    } cases[] = {{"a fresh home", false}, {"over an install whose share entry named types", true}};
    const std::map<std::string, std::string> before = opens();
    ASSERT_NE(before.at("gio mime image/jpeg").find("viewer.desktop"), std::string::npos)
        << before.at("gio mime image/jpeg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.olderInstall) {
            write(prefix() / "share" / "applications" / "fernlatch-share.desktop", olderShareEntry);
            run("update-desktop-database " + quoted((prefix() / "share" / "applications").string()));
            ASSERT_NE(opens(), before) << "the older entry changes nothing";
        }
        install(prefix());
        EXPECT_TRUE(fs::exists(prefix() / "share" / "applications" / "fernlatch-share.desktop"));
        const std::map<std::string, std::string> after = opens();
        for (const auto& [question, answer] : before) EXPECT_EQ(after.at(question), answer) << question;

        int status = 0;
        const std::string output =
            run(quoted(std::string(FERNLATCH_SOURCE_DIR) + "/scripts/uninstall") + " " + quoted(prefix().string()),
                &status);
        EXPECT_EQ(status, 0) << output;
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(home_.home())) {
            if (!entry.is_directory()) left.push_back(entry.path().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{});
        EXPECT_EQ(opens(), before);
    }
}

// Each entry runs its program's link by its whole path, read back as the desktops read an Exec value,
// whatever characters the prefix holds; the install writes it as the program writes its own entries (a
// backslash, which cmake takes for a folder separator in a prefix, is asked of the rule alone).
TEST_F(InstallIntegrationTests, EachEntryRunsItsLinkWhateverThePrefixHolds) {
    const fs::path script = home_.root() / "exec-argument.cmake";
    write(script, "include(\"" + std::string(FERNLATCH_SOURCE_DIR) +
                      "/cmake/ExecArgument.cmake\")\nfl_exec_argument(\"${FL_PATH}\" value)\nmessage(\"${value}\")\n");
    const std::string odd = "/opt/odd %u \"quoted\" back\\slash $HOME `x`/bin/fernlatch";
    EXPECT_EQ(run("cmake -DFL_PATH=" + quoted(odd) + " -P " + quoted(script.string())),
              platform::execArgument(odd) + "\n");

    for (const fs::path& into : {prefix(), home_.root() / "odd %u \"quoted\" $HOME `x`"}) {
        SCOPED_TRACE(into.string());
        install(into);
        const struct {
            const char* entry;
            const char* program;
        } entries[] = {{"com.pellwick.fernlatch.desktop", "fernlatch"}, {"fernlatch-share.desktop", "fernlatch-share"}};
        for (const auto& e : entries) {
            std::ifstream file(into / "share" / "applications" / e.entry);
            std::string line;
            while (std::getline(file, line) && !line.starts_with("Exec=")) {
            }
            EXPECT_EQ(platform::execProgram(line.substr(std::min<std::size_t>(line.size(), 5))),
                      (into / "bin" / e.program).string())
                << line;
        }
    }
}

}  // namespace
}  // namespace fernlatch
