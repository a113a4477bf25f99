/*
 * Installs the build tree into a prefix with cmake --install, reads an installed desktop entry's
 * Exec line and turns it into a command line. It then starts the tray program and the share script
 * from what was installed. The constructor throws unless the install succeeded. start keeps the
 * tray program in program_, which endSession and finished use; both give -1 when nothing was
 * started. share runs the script to its end with the chosen files' URIs in its environment.
 */
#include "EndToEndTests/InstalledProgram.h"

#include <QDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "Platform/Paths.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::testing {

namespace fs = std::filesystem;

namespace {

// The value of the Exec key of a desktop entry's main group, with the string escapes undone.
std::string execLine(const fs::path& entry) {
    std::ifstream in(entry);
    if (!in) throw std::runtime_error("no desktop entry " + entry.string());
    std::string line;
    bool mainGroup = false;
    while (std::getline(in, line)) {
        // Any group header switches groups, so an Exec key in another group, such as an action's,
        // is skipped.
        if (line.starts_with('[')) {
            mainGroup = line == "[Desktop Entry]";
        } else if (mainGroup && line.starts_with("Exec=")) {
            std::string value;
            // Only doubled backslashes are undone, each becoming one; other escapes stay as
            // written and are left to splitExec's quoting.
            for (std::size_t i = 5; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') ++i;
                value += line[i];
            }
            return value;
        }
    }
    throw std::runtime_error(entry.string() + " has no Exec key");
}

// Splits an Exec value into arguments as the desktop entry rules quote them, and puts `files` where the
// field code (%f %F %u %U) stands.
QStringList splitExec(const std::string& exec, const std::vector<fs::path>& files) {
    QStringList arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    // Ends the current argument. A field code standing alone becomes one argument per file, file
    // URIs for %u/%U and paths for %f/%F, and nothing when files is empty.
    auto finish = [&] {
        if (!inArgument) return;
        if (current == "%U" || current == "%u") {
            for (const fs::path& file : files) {
                arguments << QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
            }
        } else if (current == "%F" || current == "%f") {
            for (const fs::path& file : files) arguments << QString::fromStdString(file.string());
        } else {
            arguments << QString::fromStdString(current);
        }
        current.clear();
        inArgument = false;
    };
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else {
                current += c;
            }
        } else if (c == ' ') {
            finish();
        } else if (c == '"') {
            // Marking the argument started keeps an empty quoted string as an empty argument.
            // Example: a "b c" d gives a, b c and d.
            quoted = inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    finish();
    return arguments;
}

// -1 for a process that crashed, or one still running after waitMs, which is then killed.
int exitCodeOf(QProcess& process) {
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace

InstalledProgram::InstalledProgram(const fs::path& cmake, const fs::path& buildTree, fs::path prefix)
    : prefix_(std::move(prefix)) {
    QProcess install;
    // Output and errors are merged, so the exception carries all of cmake's output.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QString::fromStdString(cmake.string()), {"--install", QString::fromStdString(buildTree.string()),
                                                           "--prefix", QString::fromStdString(prefix_.string())});
    if (!install.waitForFinished(waitMs) || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0) {
        throw std::runtime_error("cmake --install failed: " + install.readAll().toStdString());
    }
}

InstalledProgram::~InstalledProgram() = default;

fs::path InstalledProgram::desktopEntry(const std::string& fileName) const {
    return prefix_ / "share" / "applications" / fileName;
}

QStringList InstalledProgram::commandOf(const std::string& entryFileName, const std::vector<fs::path>& files) const {
    return splitExec(execLine(desktopEntry(entryFileName)), files);
}

void InstalledProgram::start() {
    // No files are given, so any field code in the entry drops out.
    const QStringList command = commandOf(trayEntry);
    ASSERT_FALSE(command.isEmpty());
    // The first word is the program; the rest are its arguments.
    program_.emplace(command.first().toStdString(), command.mid(1));
    program_->process().setProcessChannelMode(QProcess::ForwardedChannels);
    program_->process().setWorkingDirectory(QDir::homePath());
    program_->start();
}

int InstalledProgram::endSession() {
    return program_ ? program_->end() : -1;
}

int InstalledProgram::finished() {
    return program_ ? program_->finished() : -1;
}

InstalledProgram::Run InstalledProgram::share(const std::vector<fs::path>& files) {
    // As GNOME Files runs a script: the chosen files' URIs, one a line, in its environment.
    QString uris;
    for (const fs::path& file : files) {
        uris += QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded) + '\n';
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NAUTILUS_SCRIPT_SELECTED_URIS"), uris);
    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.setWorkingDirectory(QDir::homePath());
    helper.start(
        QString::fromStdString((platform::dataHome() / "nautilus" / "scripts" / "Send with FernLatch").string()), {});
    // A script that did not start gives -1 with Qt's error text.
    if (!helper.waitForStarted(waitMs)) return {-1, helper.errorString().toStdString()};
    // The event loop runs meanwhile, so the fake services of the session answer the helper.
    [[maybe_unused]] const bool ended = waitUntil([&] { return helper.state() == QProcess::NotRunning; });
    Run run;
    run.exitCode = exitCodeOf(helper);
    run.errorOutput = helper.readAllStandardError().toStdString();
    return run;
}

}  // namespace fernlatch::testing
