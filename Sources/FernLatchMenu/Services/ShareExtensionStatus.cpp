/*
 * Finds the share helper, runs it with --status on a thread-pool worker, and turns its printed
 * answer into an optional on/off that is posted back to the main thread. Both isEnabled forms go
 * through runOnWorker, which locates the helper, asks it, may bring the menus in line, and then
 * posts `done` through MainQueue behind a QPointer guard. ask keeps two kinds of "no answer"
 * apart: a timeout (outer nullopt, nothing delivered) and a helper that is absent or could not
 * start (inner nullopt, delivered). followSwitch runs the same menu update on its own.
 */
#include "FernLatchMenu/Services/ShareExtensionStatus.h"

#include <QPointer>
#include <QThreadPool>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchCore/ShareEntry.h"
#include "FernLatchCore/ShareMenus.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/ToolOutput.h"
#include "Platform/UnicodeText.h"

namespace fernlatch::menu::ShareExtensionStatus {

namespace fs = std::filesystem;

namespace {

// The error code turns a failed status query into "not a file" instead of an exception; access
// then checks execute permission.
bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The helper's answer; nothing when it overran the time limit.
std::optional<std::optional<bool>> ask(const std::optional<fs::path>& tool, std::chrono::milliseconds limit) {
    // Having no helper counts as an answer: an engaged outer optional holding nullopt, which
    // reaches `done`.
    if (!tool) return std::optional<bool>();
    const platform::ToolOutput run = platform::runTool(*tool, {"--status"}, limit, outputLimit);
    switch (run.outcome) {
    case platform::ToolOutput::Outcome::finished:
        // A blank output parses to nullopt, so an installed helper that prints nothing reads as
        // not installed.
        return parse(run.output);
    case platform::ToolOutput::Outcome::couldNotStart:
        return std::optional<bool>();
    case platform::ToolOutput::Outcome::timedOut:
        break;
    }
    // Only a timeout breaks out of the switch to this point.
    platform::Logger("settings")
        .info(tool->string() + " --status did not answer within " + std::to_string(limit.count()) + " ms");
    return std::nullopt;
}

void followOnThisThread() {
    try {
        // Any std::exception from reading or writing the menus is logged here, so the pool task
        // ends without throwing.
        ShareMenus(platform::dataHome()).follow(findShareEntry(applicationFolders()));
    } catch (const std::exception& error) {
        platform::Logger("settings").error(std::string("the file managers' menus: ") + error.what());
    }
}

void runOnWorker(QObject* context, Done done, std::function<std::optional<fs::path>()> locate,
                 std::chrono::milliseconds limit, bool follow) {
    // The context is captured as a QPointer, which turns null once the object is destroyed; `done`
    // and `locate` are moved into the task.
    QThreadPool::globalInstance()->start([guard = QPointer<QObject>(context), done = std::move(done),
                                          locate = std::move(locate), limit, follow]() mutable {
        // Locating runs on the worker too, so the filesystem and PATH search stay off the main
        // thread.
        const std::optional<std::optional<bool>> answer = ask(locate(), limit);
        // Timed out: `done` is never called, and the menus are not touched.
        if (!answer) return;
        // The menus follow only after an answer, including a "not installed" answer, and before
        // the result is posted.
        if (follow) followOnThisThread();
        // The context may go meanwhile; it is looked at only on the main thread, where it lives.
        platform::MainQueue::post([guard, done = std::move(done), enabled = *answer] {
            // Checked on the main thread: a context destroyed meanwhile means `done` is skipped.
            if (guard) done(enabled);
        });
    });
}

}  // namespace

std::optional<bool> parse(std::string_view output) {
    // Lossy UTF-8 decoding first, then QString trimming removes white space and line breaks at
    // both ends: "  + x\n" becomes "+ x".
    const std::string text = QString::fromStdString(platform::utf8Lossy(output)).trimmed().toStdString();
    if (text.empty()) return std::nullopt;
    // "+ x" gives true, "- x" gives false, and "?" also gives true.
    return text.front() != '-';
}

std::optional<fs::path> locateTool(const fs::path& programFolder, std::string_view searchPath) {
    // The running program's folder is tried before any PATH entry; an empty folder (unknown) is
    // skipped.
    if (!programFolder.empty() && isExecutableFile(programFolder / toolName)) return programFolder / toolName;
    while (!searchPath.empty()) {
        const std::size_t colon = searchPath.find(':');
        const fs::path folder(searchPath.substr(0, colon));
        // Without a further colon the rest was the last entry, so the view empties and the loop
        // ends; "/usr/bin::bin" yields "/usr/bin", "" and "bin".
        searchPath = colon == std::string_view::npos ? std::string_view() : searchPath.substr(colon + 1);
        // Empty and relative entries such as "" and "bin" fail is_absolute and are skipped.
        if (folder.is_absolute() && isExecutableFile(folder / toolName)) return folder / toolName;
    }
    return std::nullopt;
}

std::optional<fs::path> locateTool() {
    std::error_code error;
    // On failure `error` is set and an empty folder is passed, so only PATH is searched.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const char* path = std::getenv("PATH");
    // An unset PATH searches nothing.
    return locateTool(error ? fs::path() : program.parent_path(), path == nullptr ? "" : path);
}

void isEnabled(QObject* context, Done done) {
    runOnWorker(
        context, std::move(done), [] { return locateTool(); }, timeLimit, true);
}

void isEnabled(QObject* context, Done done, std::optional<fs::path> tool, std::chrono::milliseconds limit) {
    // The given tool is used as it stands, and the menus are not changed.
    runOnWorker(
        context, std::move(done), [tool = std::move(tool)] { return tool; }, limit, false);
}

void followSwitch() {
    QThreadPool::globalInstance()->start(&followOnThisThread);
}

}  // namespace fernlatch::menu::ShareExtensionStatus
