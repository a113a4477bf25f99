// The install rules of this build tree as scripts/install runs them into a fresh home (`cmake --install` into
// ~/.local; the desktop component: the entries, icons, links, man pages and metainfo, without the programs),
// against a system data folder whose viewer and editor open the common types, and scripts/uninstall after.
// What opens a file is asked as the desktops ask it: `gio mime` (GNOME and the GIO-based file managers) and
// `xdg-mime query default` (xdg-open elsewhere).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/DesktopEntryText.h"
#include "Support/TempHome.h"
#include "Support/Waiting.h"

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

// A copy of sleep(1) at `program`, started with a long sleep once it is there: a stand-in for the tray
// program, which scripts/uninstall knows by the program file the process runs.
pid_t startCopy(const fs::path& program) {
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.c_str(), "fernlatch", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Waits until the process `pid` runs `program`; false when it does not within the tests' wait limit.
bool runs(pid_t pid, const fs::path& program) {
    const fs::path exe = "/proc/" + std::to_string(pid) + "/exe";
    return testing::pollUntil([&] {
        std::error_code error;
        return fs::read_symlink(exe, error) == program;
    });
}

// The wait status of the child `pid` once it has ended; nullopt while it runs.
std::optional<int> endOf(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    return std::nullopt;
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

// scripts/uninstall asks the copy it installed to quit, and leaves alone one run from a build folder (or a
// package), which is another program file of the same name.
TEST_F(InstallIntegrationTests, UninstallingEndsOnlyTheCopyItInstalled) {
    const fs::path installed = prefix() / "lib" / "fernlatch" / "1.0" / "fernlatch";
    const fs::path built = home_.root() / "build" / "fernlatch";
    const pid_t installedCopy = startCopy(installed);
    const pid_t builtCopy = startCopy(built);
    ASSERT_TRUE(runs(installedCopy, installed));
    ASSERT_TRUE(runs(builtCopy, built));

    int status = 0;
    const std::string output = run(
        quoted(std::string(FERNLATCH_SOURCE_DIR) + "/scripts/uninstall") + " " + quoted(prefix().string()), &status);
    EXPECT_EQ(status, 0) << output;
    std::optional<int> installedEnd;
    ASSERT_TRUE(testing::pollUntil([&] {
        installedEnd = endOf(installedCopy);
        return installedEnd.has_value();
    })) << "the installed copy was not asked to quit";
    EXPECT_TRUE(WIFSIGNALED(*installedEnd) && WTERMSIG(*installedEnd) == SIGTERM);
    EXPECT_FALSE(endOf(builtCopy)) << "the copy from the build folder was ended too";
    EXPECT_FALSE(fs::exists(installed.parent_path()));
    ::kill(builtCopy, SIGKILL);
    ::waitpid(builtCopy, nullptr, 0);
}

// scripts/bootstrap asks dpkg what is installed: a package configured but with its triggers still pending
// or awaited is there, one unpacked or half-configured is not. A user without sudo is told what to install
// and how, and the script ends with 1. dpkg-query and id are stand-ins; PATH holds nothing else but bash.
TEST_F(InstallIntegrationTests, BootstrapSaysWhatAUserWithoutSudoMustInstallAndCountsPendingTriggersAsInstalled) {
    const fs::path tools = home_.root() / "tools";
    write(tools / "id", "#!/bin/sh\necho 1000\n");
    write(tools / "dpkg-query",
          "#!/bin/sh\n"
          "for package; do :; done\n"
          "case $package in\n"
          "  cmake) printf 'it ' ;;\n"        // configured, triggers pending
          "  clang) printf 'iW ' ;;\n"        // configured, triggers awaited
          "  ninja-build) printf 'iU ' ;;\n"  // unpacked only
          "  pkg-config) printf 'iF ' ;;\n"   // half-configured
          "  libasio-dev) exit 1 ;;\n"        // never installed
          "  *) printf 'ii ' ;;\n"
          "esac\n");
    for (const char* tool : {"id", "dpkg-query"}) fs::permissions(tools / tool, fs::perms::owner_all);
    fs::create_symlink("/bin/bash", tools / "bash");

    int status = 0;
    const std::string output =
        run("PATH=" + quoted(tools.string()) + " " + quoted(std::string(FERNLATCH_SOURCE_DIR) + "/scripts/bootstrap"),
            &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    EXPECT_EQ(output,
              "bootstrap: these Debian packages are missing, and without sudo this script cannot install them:\n"
              "  ninja-build pkg-config libasio-dev\n"
              "Install them as root (su asks for root's password), then run this again:\n"
              "  su -c 'apt-get update && apt-get install --no-install-recommends ninja-build pkg-config "
              "libasio-dev'\n");
}

}  // namespace
}  // namespace fernlatch
