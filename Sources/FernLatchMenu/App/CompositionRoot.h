// The composition root's launch and navigation: what the program does once its event loop runs, and the
// windows it opens. main() makes the process's state and services and hands them over as Parts; the
// root owns what it makes from them (the router, the settings navigation, the updater, the tray
// shell, the settings and welcome windows) for the life of the process.
//
//     CompositionRoot root({.defaults = defaults, .preferences = preferences, ...});
//     QTimer::singleShot(0, &root, &CompositionRoot::applicationDidFinishLaunching);
//     return application.exec();
//
// The launch, in this order: (1) claim the single running copy; (2) set up the notifier, whose click on
// received text shows the Clips tab; (3) make the updater, whose background finds become a notification
// and whose installs wait while a file is being received; (4) give the report service its settings
// summary and crash action and start it; (5) install the router's actions; (6, 7) build the tray icon and
// the popover; (8, 9) hand the receive service to the application state, which restarts it when the
// paired phones change, start looking after the receive folder and start the service; (10) start the outbox watcher;
// (11) install the menus and hot keys, and answer the command line's commands for the keys' two actions (`fernlatch
// --popover`,
// `--send-clipboard`); (12) re-register the clipboard hot key whenever its setting changes; (13) give the
// unpair notices to the application state and deliver
// those still pending; (14) rewrite the share helper's phone list whenever the names for phones change;
// (15) open the Updates page after an update was installed;
// (16) open the welcome window when no phone is paired and the welcome was never completed.
//
// The welcome counts as completed when the user closes its window or finishes its last step, not when
// the window goes because the program quits (the Quit action, the session ending, a newer copy).
//
// An update installs only while no file is being sent or received (the send queue, whose jobs are the
// popover's and the outbox watcher's, and the receive controller).
//
// A part that is absent (a null service, an empty tray factory) leaves its steps out; the rest of the
// launch runs. Every callback handed to a service holds the root weakly; the report service's
// settings summary holds the application state, and the root takes both report hooks back when it
// goes. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "DesktopPlatform/LoginItem.h"
#include "FernLatchMenu/App/ReportBreadcrumbs.h"
#include "FernLatchMenu/Environment/AppEnvironment.h"
#include "FernLatchMenu/Environment/AppRouter.h"
#include "FernLatchMenu/Environment/SettingsNavigation.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/KeyRoute.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/OutboxControl.h"
#include "FernLatchMenu/Services/PairController.h"
#include "FernLatchMenu/Services/ReceiveControl.h"
#include "FernLatchMenu/Services/ReceiveFolderWatch.h"
#include "FernLatchMenu/Services/Renames.h"
#include "FernLatchMenu/Services/UnpairNotices.h"
#include "FernLatchMenu/Tray/TrayShell.h"
#include "Ostrel/HostedWindow.h"
#include "Ostrel/SingleInstanceCommands.h"
#include "OstrelReports/Reports.h"
#include "OstrelUpdates/UpdateEngine.h"
#include "OstrelUpdates/Updater.h"
#include "Platform/DefaultsStore.h"

namespace fernlatch::menu {

class FileSendControl;

class CompositionRoot : public QObject {
public:
    // What main() made for the process; everything must outlive the root.
    struct Parts {
        platform::DefaultsStore& defaults;
        Preferences& preferences;
        ClipHistory& clips;
        AppState& appState;
        ostrel::reports::Reports& reports;
        ostrel::updates::UpdateEngineFactory updateEngine;
        // Makes this process the one running copy (ostrel::SingleInstance::claim in the program).
        std::function<void()> claimSingleInstance;
        // Whether the program opens at login (the General settings page).
        platform::LoginItem& loginItem;

        // The services that talk to the desktop and the phones; a null one leaves its steps out.
        NotificationSink* notifier = nullptr;         // the notifier
        UnpairNotices* peerSync = nullptr;            // peer sync
        Renames* renames = nullptr;                   // peer sync's renames, for the settings pages
        ReceiveControl* receiver = nullptr;           // the receive controller
        ReceiveFolderWatch* receiveFolder = nullptr;  // keeps the receive folder usable; with the receiver
        OutboxControl* outboxWatcher = nullptr;       // the outbox watcher
        FileSendControl* sends = nullptr;             // the send queue, which every file send waits in
        KeyRoute* keyRoute = nullptr;                 // how the global keys reach the program: tray, settings
        // The program's clipboard (the clipboard service), for the windows' copies and pastes; null: none.
        ClipboardText* clipboard = nullptr;
        // Where this copy answers the command line's commands (the two keys' actions); none: nowhere.
        std::optional<QDBusConnection> commandBus = {};
        // Makes the tray icon, popover, menus and hot keys; empty: none.
        TrayShellFactory makeTray = {};
        // What the welcome window's pairings use of the machine; the program's own by default.
        PairController::Settings pairing = {};
    };

    static constexpr QSize settingsWindowSize{820, 540};
    static constexpr QSize welcomeWindowSize{720, 500};
    static constexpr char settingsAutosaveName[] = "FernLatchSettings";
    static constexpr char welcomeAutosaveName[] = "FernLatchWelcome";

    explicit CompositionRoot(Parts parts);
    ~CompositionRoot() override;

    CompositionRoot(const CompositionRoot&) = delete;
    CompositionRoot& operator=(const CompositionRoot&) = delete;

    // The launch sequence above; once.
    void applicationDidFinishLaunching();
    // The first steps of a quit, once the event loop has ended and before the engine's threads stop: the
    // tray icon goes and the receive service stops listening, so that neither stays while the quit waits
    // for a step stuck on a disk (CoreRuntime::shutDownShared), and a new copy can start at once.
    void applicationWillTerminate();

    // Selects `section` when given, closes the popover and brings the settings window forward (made on
    // first use and kept; it opens again on the page it showed last).
    void showSettings(std::optional<SettingsSection> section);
    // Closes the popover; brings a visible welcome window forward as it is, else opens a new one at its
    // intro or, with `skipIntro`, past it. Closing the welcome window in any way completes the welcome.
    void showWelcome(bool skipIntro);

    AppRouter& router() { return router_; }
    SettingsNavigation& settingsNavigation() { return settingsNavigation_; }
    // Made at launch step 3; null before.
    ostrel::updates::Updater* updater() const { return updater_.get(); }
    // The settings window once made, else null.
    ostrel::HostedWindow* settingsWindow() const { return settingsWindow_.get(); }
    // The welcome window while it exists, else null.
    ostrel::HostedWindow* welcomeWindow() const { return welcomeWindow_.get(); }

    // What the views are given; after launch step 3.
    AppEnvironment environment();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeUpdater();
    void startReports();
    // The router's routes, which do nothing until the launch installs them (routing_) and once the root is
    // gone.
    AppRouter::Routes routes();
    void answerCommands();
    void startReceiver();
    // A file is being sent or received.
    bool transferRunning() const;
    void showClips();
    void closePopover();
    void finishWelcome();

    Parts parts_;
    bool routing_ = false;
    AppRouter router_;
    SettingsNavigation settingsNavigation_;
    std::unique_ptr<ostrel::updates::Updater> updater_;
    std::unique_ptr<TrayShell> tray_;
    std::unique_ptr<ostrel::SingleInstanceCommands> commands_;
    std::unique_ptr<ostrel::HostedWindow> settingsWindow_;
    std::unique_ptr<ostrel::HostedWindow> welcomeWindow_;
    std::vector<Subscription> subscriptions_;
    ReportBreadcrumbs breadcrumbs_;
    bool quitting_ = false;  // the application is quitting: its windows close without the user
};

}  // namespace fernlatch::menu
