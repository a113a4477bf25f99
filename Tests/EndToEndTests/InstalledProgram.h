// FernLatch installed for the session's user as the README installs it (`cmake --install` of this build
// tree into ~/.local), and its programs started as the session starts them: the tray program from its
// installed desktop entry, as the session's menu or its autostart does, and the share helper from the
// script the tray program puts in GNOME Files' Scripts menu, as that file manager does.
//
//     InstalledProgram installed(cmake, buildTree, home / ".local");    // installs
//     installed.start();                          // the tray program, until it has claimed the session
//     InstalledProgram::Run share = installed.share({file});              // the share helper, to its end
//     EXPECT_EQ(installed.endSession(), 0);
//
// Nothing is built: the install copies what the build tree holds. The programs inherit this process's
// environment (the test's home, bus and display) and start in the home folder, as a session's launcher
// starts an entry without a Path key. Their output goes to the test's, for failure reports.
// Main thread only.
#pragma once

#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SupportQt/ProgramProcess.h"

namespace fernlatch::testing {

class InstalledProgram {
public:
    static constexpr char trayEntry[] = "com.pellwick.fernlatch.desktop";
    static constexpr char shareEntry[] = "fernlatch-share.desktop";

    // How a program that ran to its end ended.
    struct Run {
        int exitCode = -1;  // -1: it crashed or did not end in time
        std::string errorOutput;
    };

    // Installs; throws std::runtime_error with cmake's output when the install fails.
    InstalledProgram(const std::filesystem::path& cmake, const std::filesystem::path& buildTree,
                     std::filesystem::path prefix);
    ~InstalledProgram();
    InstalledProgram(const InstalledProgram&) = delete;
    InstalledProgram& operator=(const InstalledProgram&) = delete;

    const std::filesystem::path& prefix() const { return prefix_; }
    std::filesystem::path desktopEntry(const std::string& fileName) const;

    // The command line of an installed entry's Exec key, with `files` as file URIs for its field code.
    QStringList commandOf(const std::string& entryFileName, const std::vector<std::filesystem::path>& files = {}) const;

    // Starts the tray program from its entry and waits until it has claimed to be the session's one copy,
    // the first step of its launch. Fails the test when it does not get there.
    void start();
    bool running() const { return program_ && program_->running(); }
    // Ends the tray program as the session does at logout (SIGTERM); its exit code, as finished() gives it.
    int endSession();
    // Waits for the tray program to end by itself; its exit code, -1 when it crashed or did not end.
    int finished();

    // Runs the share helper from the Scripts menu's script in the user's data folder, with `files` chosen,
    // until it exits.
    Run share(const std::vector<std::filesystem::path>& files);

private:
    std::filesystem::path prefix_;
    std::optional<ProgramProcess> program_;  // the tray program started last
};

}  // namespace fernlatch::testing
