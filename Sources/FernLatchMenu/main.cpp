// The tray program: makes the process's state and services once, hands them to the application delegate
// and runs the event loop until the user quits, a newer copy takes over or the session ends. Everything
// process-wide is made here and passed down, so that a test can build the same program a second time.
#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "DesktopPlatform/FreedesktopFileOpener.h"
#include "DesktopPlatform/FreedesktopNotificationCenter.h"
#include "DesktopPlatform/TerminationSignals.h"
#include "DesktopPlatform/X11KeyboardSimulator.h"
#include "FernLatchMenu/App/MenuBarAppDelegate.h"
#include "FernLatchMenu/Models/AppFolders.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/DesignSystem/Format.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/ClipboardHotkey.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/Notifier.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/QtPasteboard.h"
#include "FernLatchMenu/Tray/StatusTray.h"
#include "Ostrel/SettingsShell.h"
#include "Ostrel/SingleInstance.h"
#include "OstrelReports/Reports.h"
#include "OstrelUpdates/LinuxUpdateEngine.h"
#include "Platform/AppIdentity.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

namespace {

using namespace fernlatch;
using platform::AppIdentity;

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

ostrel::BundleInfo bundleInfo() {
    ostrel::BundleInfo info{qText(AppIdentity::shortVersion), std::nullopt};
    if (!AppIdentity::buildVersion.empty()) info.build = qText(AppIdentity::buildVersion);
    return info;
}

// What the tray shell uses of the desktop and the phones: notifications, the clipboard, peer sync, and
// the copy of the selection that the clipboard hot key sends.
struct TrayServices {
    TrayServices(menu::Preferences& preferences, menu::ClipHistory& clips, menu::AppState& appState,
                 ostrel::reports::Reports& reports)
        : notifications(QDBusConnection::sessionBus()), opener(QDBusConnection::sessionBus()),
          notifier(notifications, opener, preferences,
                   {.note = &ostrel::reports::Reports::note,
                    .error = &ostrel::reports::Reports::error,
                    .showWindow = [&reports] { reports.showWindow(); }}),
          clipboard(clips, preferences, notifier, pasteboard, appState.keyVault()), peerSync(appState, notifier),
          clipboardHotkey({.keyboard = keyboard,
                           .pasteboard = pasteboard,
                           .appState = appState,
                           .clipboard = clipboard,
                           .peerSync = peerSync,
                           .notifier = notifier,
                           .preview = [](std::string_view text) { return menu::Format::preview(text); }}) {}

    menu::TrayShellFactory trayFactory() {
        return [this](const menu::AppEnvironment& environment) {
            return std::make_unique<menu::StatusTray>(
                environment, menu::StatusTray::Services{.notifier = &notifier, .clipboardHotkey = &clipboardHotkey});
        };
    }

    platform::FreedesktopNotificationCenter notifications;
    platform::FreedesktopFileOpener opener;
    menu::Notifier notifier;
    menu::QtPasteboard pasteboard;
    menu::ClipboardService clipboard;
    menu::PeerSync peerSync;
    platform::X11KeyboardSimulator keyboard;
    menu::ClipboardHotkey clipboardHotkey;
};

int run(QApplication& application) {
    auto& defaults = platform::DefaultsStore::standard();
    const menu::AppFolders folders = menu::AppFolders::fromEnvironment();
    menu::Preferences preferences(defaults);
    menu::ClipHistory clips(folders.clipsFile());
    menu::AppState appState(preferences, folders);
    auto& reports = ostrel::reports::Reports::shared();
    TrayServices services(preferences, clips, appState, reports);

    menu::MenuBarAppDelegate delegate({.defaults = defaults,
                                       .preferences = preferences,
                                       .clips = clips,
                                       .appState = appState,
                                       .reports = reports,
                                       .updateEngine = ostrel::updates::LinuxUpdateEngine::builtInFactory(),
                                       .claimSingleInstance = &ostrel::SingleInstance::claim,
                                       .notifier = &services.notifier,
                                       .peerSync = &services.peerSync,
                                       .makeTray = services.trayFactory()});
    QTimer::singleShot(0, &delegate, &menu::MenuBarAppDelegate::applicationDidFinishLaunching);
    return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(qText(AppIdentity::name));
    QApplication::setApplicationVersion(qText(AppIdentity::shortVersion));
    QGuiApplication::setDesktopFileName(qText(AppIdentity::bundleIdentifier));
    // A tray program: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::quitOnTerminationSignals();
    ostrel::SettingsShell::setMainBundleInfo(bundleInfo());
    try {
        return run(application);
    } catch (const platform::PathError& error) {
        // Without a home folder there is nowhere to keep a key, a phone or a setting.
        const std::string message = std::string("cannot start: ") + error.what();
        platform::Logger("app").error(message);
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
}
