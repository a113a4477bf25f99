/*
 * Wires the process's services into the tray program at launch, and opens the settings and welcome
 * windows on request. Every callback handed out captures a QPointer to the root and does nothing
 * once the root is gone. The router's routes also wait for routing_, which is set partway through
 * the launch. The event filter notes a quit, so a welcome window closed by that quit is not
 * counted as completed. The destructor replaces the report hooks because the report service
 * outlives the root.
 */
#include "FernLatchMenu/App/CompositionRoot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QString>

#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "FernLatchMenu/Models/KeyCommands.h"
#include "FernLatchMenu/Models/ProductTexts.h"
#include "FernLatchMenu/Services/FileSendControl.h"
#include "FernLatchMenu/Services/SettingsSummary.h"
#include "FernLatchMenu/Windows/Settings/SettingsView.h"
#include "FernLatchMenu/Windows/Welcome/WelcomeView.h"
#include "Platform/AppIdentity.h"

namespace fernlatch::menu {

using ostrel::HostedWindow;
using ostrel::updates::Updater;

CompositionRoot::CompositionRoot(Parts parts) : parts_(std::move(parts)), router_(routes()) {
    // The application closes its windows when it handles a quit; the root hears of the quit first.
    QCoreApplication::instance()->installEventFilter(this);
}

CompositionRoot::~CompositionRoot() {
    // The report service lives on after the program's state: it must not call into it any more.
    parts_.reports.settingsSummary = [] { return std::map<std::string, std::string>(); };
    // With no hook left, a crash found after the root is gone reaches no notifier.
    parts_.reports.onCrashFound = {};
}

bool CompositionRoot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) quitting_ = true;
    // Returning false lets every event, including the quit, go on as usual.
    return false;
}

void CompositionRoot::applicationDidFinishLaunching() {
    // The QPointer becomes null when the root is destroyed, so each callback below checks it
    // before touching the root.
    const QPointer self(this);
    Preferences& preferences = parts_.preferences;
    AppState& appState = parts_.appState;

    parts_.claimSingleInstance();

    if (parts_.notifier != nullptr) {
        parts_.notifier->setUp();
        parts_.notifier->setOnShowClips([self] {
            if (auto* root = self.data()) root->showClips();
        });
    }

    // The updater must exist before the tray is made, because environment() dereferences updater_.
    // routing_ turns on just before the tray and windows can call the router.
    makeUpdater();
    startReports();
    routing_ = true;

    // An empty factory leaves out the tray, and with it the menus, hot keys and command answers.
    if (parts_.makeTray) {
        tray_ = parts_.makeTray(environment());
        tray_->build();
    }

    startReceiver();

    if (parts_.outboxWatcher != nullptr) parts_.outboxWatcher->start();

    if (tray_) {
        tray_->installMenusAndHotkeys();
        // The commands act on tray_, so they are answered only when a tray was built.
        if (parts_.commandBus) answerCommands();
    }

    subscriptions_.push_back(preferences.clipHotkey.subscribeToChanges([self](const HotkeyCombo& combo) {
        auto* root = self.data();
        // With no tray, the changed hot key is simply not registered.
        if (root != nullptr && root->tray_) root->tray_->registerClipHotkey(combo);
    }));

    if (parts_.peerSync != nullptr) {
        appState.setUnpairNotices(parts_.peerSync);
        parts_.peerSync->flush();
    }

    // The new names arrive before they are stored, so the list is written from them.
    // The state tells its observers itself, through its phones.
    subscriptions_.push_back(preferences.displayNames().subscribeToChanges([self](const Preferences::StringMap& names) {
        if (auto* root = self.data()) root->parts_.appState.mirrorPeersToAppGroup(names);
    }));

    if (Updater::takeReopenAfterInstall(parts_.defaults)) showSettings(SettingsSection::updates);

    // The welcome opens at its intro (false) only when no phone is paired and the welcome was
    // never completed.
    if (appState.peers().value().empty() && !preferences.welcomeCompleted.value()) showWelcome(false);
}

void CompositionRoot::answerCommands() {
    const QPointer self(this);
    // Wraps a tray action as a command handler that receives the activation token. The handler
    // drops the command when the root or the tray is gone. The popover toggle uses the token; the
    // clipboard send ignores it.
    const auto onTray = [self](std::function<void(TrayShell&, const QString& activationToken)> action) {
        return [self, action = std::move(action)](const QString& activationToken) {
            if (auto* root = self.data(); root != nullptr && root->tray_) action(*root->tray_, activationToken);
        };
    };
    commands_ = std::make_unique<ostrel::SingleInstanceCommands>(
        *parts_.commandBus, ostrel::SingleInstanceCommands::Actions{
                                {QString::fromUtf8(keyCommands::popoverId), onTray(&TrayShell::togglePopover)},
                                {QString::fromUtf8(keyCommands::clipId),
                                 onTray([](TrayShell& tray, const QString&) { tray.sendClipboard(); })}});
}

void CompositionRoot::makeUpdater() {
    updater_ =
        std::make_unique<Updater>(QString::fromUtf8(platform::AppIdentity::name), parts_.updateEngine, parts_.defaults);
    const QPointer self(this);
    updater_->setBusyHook([self] {
        auto* root = self.data();
        // Installs wait while a send or receive runs; a destroyed root counts as not busy.
        return root != nullptr && root->transferRunning();
    });
    updater_->setOnBackgroundUpdateFound([self](const QString& version) {
        auto* root = self.data();
        if (root == nullptr || root->parts_.notifier == nullptr) return;
        root->parts_.notifier->message("FernLatch " + version.toStdString() + " is available",
                                       "Install it from Settings › Updates.");
    });
}

void CompositionRoot::startReports() {
    // Captures the application state by reference, not the root. It stays usable until the
    // destructor swaps it for the empty summary.
    parts_.reports.settingsSummary = [&appState = parts_.appState] { return settingsSummary(appState); };
    const QPointer self(this);
    parts_.reports.onCrashFound = [self](std::chrono::system_clock::time_point) {
        auto* root = self.data();
        if (root != nullptr && root->parts_.notifier != nullptr) root->parts_.notifier->crashFound();
    };
    parts_.reports.start();
}

AppRouter::Routes CompositionRoot::routes() {
    const QPointer self(this);
    const auto routing = [self]() -> CompositionRoot* {
        auto* root = self.data();
        // Routes stay no-ops until routing_ is set in the launch, and after the root is destroyed.
        return root != nullptr && root->routing_ ? root : nullptr;
    };
    return {.showSettings =
                [routing](std::optional<SettingsSection> section) {
                    if (auto* root = routing()) root->showSettings(section);
                },
            .showWelcome =
                [routing](bool skipIntro) {
                    if (auto* root = routing()) root->showWelcome(skipIntro);
                },
            .closePopover =
                [routing] {
                    if (auto* root = routing()) root->closePopover();
                }};
}

void CompositionRoot::startReceiver() {
    // Without a receiver, the receive folder is not looked after either.
    if (parts_.receiver == nullptr) return;
    // The state gets the receiver before it starts, so it can restart the receiver when the paired
    // phones change.
    parts_.appState.setReceiver(parts_.receiver);
    if (parts_.receiveFolder != nullptr) parts_.receiveFolder->start();
    parts_.receiver->start();
}

bool CompositionRoot::transferRunning() const {
    // Either side being busy is enough; a missing service counts as idle.
    return (parts_.sends != nullptr && parts_.sends->isBusy()) ||
           (parts_.receiver != nullptr && parts_.receiver->hasTransfers());
}

AppEnvironment CompositionRoot::environment() {
    // Every member refers into parts_ or the root's own members, so the environment is valid only
    // while the root lives.
    return AppEnvironment{.state = parts_.appState,
                          .preferences = parts_.preferences,
                          .clips = parts_.clips,
                          .router = router_,
                          .settingsNavigation = settingsNavigation_,
                          .updater = *updater_,
                          .reports = parts_.reports,
                          .loginItem = parts_.loginItem,
                          .renames = parts_.renames,
                          .keyRoute = parts_.keyRoute,
                          .makePairing =
                              [&appState = parts_.appState, &breadcrumbs = breadcrumbs_, settings = parts_.pairing] {
                                  return std::make_unique<PairController>(appState, breadcrumbs, settings);
                              },
                          .clipboard = parts_.clipboard};
}

void CompositionRoot::applicationWillTerminate() {
    // The tray goes first, then the receiver stops listening.
    tray_.reset();
    if (parts_.receiver != nullptr) parts_.receiver->stop();
}

void CompositionRoot::showSettings(std::optional<SettingsSection> section) {
    // Without a section, the window keeps the page it showed last.
    if (section) settingsNavigation_.section = *section;
    closePopover();
    // The window is made once and kept; its view factory calls environment() on this root each
    // time it builds a view.
    if (!settingsWindow_) {
        settingsWindow_ = std::make_unique<HostedWindow>(
            settingsWindowSize, settingsAutosaveName, false,
            [this] { return std::make_unique<SettingsView>(environment()); }, parts_.defaults);
        settingsWindow_->setTitle(QString::fromUtf8(texts::settingsWindowTitle));
    }
    settingsWindow_->show();
}

void CompositionRoot::showWelcome(bool skipIntro) {
    closePopover();
    // A visible welcome window is only brought forward and keeps its step. An absent or hidden one
    // is replaced by a fresh window.
    if (welcomeWindow_ && welcomeWindow_->isVisible()) {
        welcomeWindow_->show();
        return;
    }
    const QPointer self(this);
    auto window = std::make_unique<HostedWindow>(
        welcomeWindowSize, welcomeAutosaveName, false,
        [this, self, skipIntro] {
            return std::make_unique<WelcomeView>(environment(), skipIntro, [self] {
                if (auto* root = self.data()) root->finishWelcome();
            });
        },
        parts_.defaults);
    window->setTitle(QString::fromUtf8(texts::welcomeWindowTitle));
    window->setOnClose([self] {
        if (auto* root = self.data()) {
            // A close during a quit leaves the welcome incomplete, so it can open again on the
            // next launch.
            if (!root->quitting_) root->parts_.preferences.welcomeCompleted = true;
            root->welcomeWindow_.reset();
        }
    });
    // Assigning here destroys any hidden welcome window that was still held.
    welcomeWindow_ = std::move(window);
    welcomeWindow_->show();
}

void CompositionRoot::finishWelcome() {
    // Set here directly, so finishing the last step counts even during a quit, when the close
    // handler would leave the flag alone.
    parts_.preferences.welcomeCompleted = true;
    if (welcomeWindow_) welcomeWindow_->close();
}

void CompositionRoot::showClips() {
    if (tray_) tray_->showClips();
}

void CompositionRoot::closePopover() {
    if (tray_) tray_->closePopover();
}

}  // namespace fernlatch::menu
