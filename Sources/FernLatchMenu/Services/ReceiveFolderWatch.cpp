/*
 * Checks that the receive folder exists and can take files, makes it when it is gone, and reports
 * the outcome through AppState and a notification. start() subscribes to changes of the folder
 * setting and to the receiver's failed connections, then calls tick(), which checks and schedules
 * itself again after checkInterval. Every trigger ends in check(), which runs prepare() and
 * compares its problem with the one AppState already holds. The state and the notifier hear only
 * when that problem changes, so a folder that stays broken is announced once.
 */
#include "FernLatchMenu/Services/ReceiveFolderWatch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "FernLatchCore/FileLanding.h"
#include "FernLatchMenu/Models/ProductTexts.h"
#include "FernLatchMenu/Services/AppState.h"
#include "Platform/Log.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;

namespace {

const platform::Logger receiveFolderLog("receive-folder");

// Drops one trailing full stop so the text can sit inside a sentence that ends with its own:
// "Permission denied." becomes "Permission denied"; an empty text stays empty.
std::string withoutEndingStop(std::string reason) {
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return reason;
}

}  // namespace

void ReceiveFolderWatch::removeAbandonedPartials(const fs::path& folder, std::chrono::system_clock::time_point now) {
    AbandonedPartials::remove(folder, now);
}

ReceiveFolderWatch::Prepared ReceiveFolderWatch::prepare(const fs::path& folder) {
    std::error_code error;
    // The error_code form does not throw; a missing folder shows as file_type::not_found.
    const fs::file_status status = fs::status(folder, error);
    bool made = false;
    if (status.type() == fs::file_type::not_found) {
        // create_directories also returns false without an error when nothing was left to make,
        // and that case still counts as made; only a set error is a problem.
        if (!fs::create_directories(folder, error) && error) {
            return {"The receive folder couldn't be made: " + withoutEndingStop(error.message()) + ".", false};
        }
        made = true;
    } else if (!error && !fs::is_directory(status)) {
        return {"A file is in the place of the receive folder.", false};
    }
    // Write and search permission are both needed to add entries to a directory.
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return {std::nullopt, made};
    const int reason = errno;
    // These three errnos become the read-only sentence; any other errno is quoted through
    // strerror. `made` is passed on so the caller logs the creation even when the folder is still
    // unusable.
    if (reason == EACCES || reason == EPERM || reason == EROFS) return {"The receive folder is read-only.", made};
    return {"The receive folder can't be used: " + std::string(std::strerror(reason)) + ".", made};
}

ReceiveFolderWatch::ReceiveFolderWatch(AppState& appState, const ReceiveControl& receiver, NotificationSink& notifier,
                                       platform::Clock& clock)
    : appState_(appState), receiver_(receiver), notifier_(notifier), clock_(clock) {}

void ReceiveFolderWatch::start() {
    Preferences& preferences = appState_.preferences();
    // Both are told before the new value is stored: the folder comes as the argument.
    subscriptions_.push_back(
        preferences.saveFolder.subscribeToChanges([this](const fs::path& folder) { check(folder); }));
    subscriptions_.push_back(receiver_.connectionFailed().subscribe(
        [this](const std::string&) { check(appState_.preferences().saveFolder.value()); }));
    tick();
}

void ReceiveFolderWatch::tick() {
    check(appState_.preferences().saveFolder.value());
    // Rescheduling after each check makes the checks repeat every checkInterval.
    clock_.after(checkInterval, this, [this] { tick(); });
}

void ReceiveFolderWatch::check(const fs::path& folder) {
    const auto [problem, made] = prepare(folder);
    // "made again" only when this exact folder was found usable before; a folder never seen usable
    // logs "made".
    if (made) receiveFolderLog.info(seen_ == folder ? "receive folder made again" : "receive folder made");
    // seen_ moves only to a usable folder, so a broken one never counts as seen.
    if (!problem) seen_ = folder;
    const std::optional<std::string> before = appState_.receiveFolderProblem().value();
    // Both none, or the same text, means no change, so nothing is stored or notified; a different
    // problem text notifies again.
    if (problem == before) return;
    appState_.setReceiveFolderProblem(problem);
    if (!problem) return;
    receiveFolderLog.error("receive folder unusable: " + *problem);
    notifier_.message(std::string(texts::receiveFolderProblemTitle), *problem);
}

}  // namespace fernlatch::menu
