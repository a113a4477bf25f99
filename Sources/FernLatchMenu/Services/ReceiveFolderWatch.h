// Keeps the receive folder able to take files, and says when it cannot: a folder that is gone is made
// (with its parents; the log says so, and "made again" of one the watch saw before), and one that still
// cannot take files (read-only, a file in its place, not makeable) becomes AppState::receiveFolderProblem,
// which the popover's status and Settings › General show, and one notification each time such a problem
// appears.
//
//     ReceiveFolderWatch folder(appState, receiver, notifier);
//     folder.start();   // looks now, then every checkInterval
//
// The folder is looked at when the watch starts, when the folder setting changes, after every failed
// receive connection (ReceiveControl::connectionFailed) and every checkInterval. The receive service keeps
// running whatever the folder's state (texts need no folder), so a problem that clears needs no restart.
//
// Main thread only; the state, the receive service, the notifier and the clock must outlive the watch.
#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DesktopPlatform/Clock.h"
#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/ReceiveControl.h"

namespace fernlatch::menu {

class AppState;

class ReceiveFolderWatch : public QObject {
public:
    static constexpr std::chrono::seconds checkInterval{10};

    // What prepare() found: why the folder cannot take files, as a sentence, or none when it can; and
    // whether it made the folder.
    struct Prepared {
        std::optional<std::string> problem;
        bool made = false;
    };
    // Makes `folder` when it is gone.
    static Prepared prepare(const std::filesystem::path& folder);
    // At a start, before the receive service runs: the partial files of ours in `folder` that no phone will
    // resume any more, with their sidecars and our sidecars' temporaries (the engine's AbandonedPartials).
    static void removeAbandonedPartials(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

    ReceiveFolderWatch(AppState& appState, const ReceiveControl& receiver, NotificationSink& notifier,
                       platform::Clock& clock = platform::Clock::system());

    void start();

private:
    void check(const std::filesystem::path& folder);
    void tick();

    AppState& appState_;
    const ReceiveControl& receiver_;
    NotificationSink& notifier_;
    platform::Clock& clock_;
    std::vector<Subscription> subscriptions_;
    // The folder last found able to take files: only that one, made anew, was "made again" (the log says).
    std::optional<std::filesystem::path> seen_;
};

}  // namespace fernlatch::menu
