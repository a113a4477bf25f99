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
#include "FernLatchMenu/App/MenuBarAppDelegate.h"
#include "FernLatchMenu/Models/AppFolders.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/Notifier.h"
#include "FernLatchMenu/Services/OutboxWatcher.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/SendController.h"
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

// The services that talk to the desktop and the phones, in the order they depend on each other.
struct Services {
    Services(menu::AppState& appState, const menu::Preferences& preferences, const menu::AppFolders& folders,
             ostrel::reports::Reports& reports)
        : center(QDBusConnection::sessionBus()), opener(QDBusConnection::sessionBus()),
          notifier(center, opener, preferences,
                   {.note = &ostrel::reports::Reports::note,
                    .error = &ostrel::reports::Reports::error,
                    .showWindow = [&reports] { reports.showWindow(); }}),
          peerSync(appState, notifier), sender(appState.keyVault(), peerSync, notifier),
          outboxWatcher({.appGroup = folders.appGroup}, appState, peerSync, notifier, &sender) {
        sender.nameForPeer = [&appState](const PeerRecord& phone) { return appState.displayName(phone); };
    }

    platform::FreedesktopNotificationCenter center;
    platform::FreedesktopFileOpener opener;
    menu::Notifier notifier;
    menu::PeerSync peerSync;
    menu::SendController sender;
    menu::OutboxWatcher outboxWatcher;
};

int run(QApplication& application) {
    auto& defaults = platform::DefaultsStore::standard();
    const menu::AppFolders folders = menu::AppFolders::fromEnvironment();
    menu::Preferences preferences(defaults);
    menu::ClipHistory clips(folders.clipsFile());
    menu::AppState appState(preferences, folders);
    auto& reports = ostrel::reports::Reports::shared();
    Services services(appState, preferences, folders, reports);

    menu::MenuBarAppDelegate delegate({.defaults = defaults,
                                       .preferences = preferences,
                                       .clips = clips,
                                       .appState = appState,
                                       .reports = reports,
                                       .updateEngine = ostrel::updates::LinuxUpdateEngine::builtInFactory(),
                                       .claimSingleInstance = &ostrel::SingleInstance::claim,
                                       .notifier = &services.notifier,
                                       .peerSync = &services.peerSync,
                                       .outboxWatcher = &services.outboxWatcher,
                                       .sender = &services.sender});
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
