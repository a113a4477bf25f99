// The tray program: makes the process's state and services once, hands them to the composition root
// and runs the event loop until the user quits, a newer copy takes over or the session ends. Everything
// process-wide is made here and passed down, so that a test can build the same program a second time.
//
// `fernlatch --popover` and `fernlatch --send-clipboard` (what a desktop's own shortcut settings run where
// the program has no keys of its own) start no program: they ask the running copy to do what the popover
// key or the send-clipboard key does, and end 0 once it did, else 1 with the reason on stderr. `--help`
// and `--version` print and end 0, and anything else the program does not take ends it with the usage
// and 2 (App/CommandLine.h), all before a copy is claimed.
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DesktopPlatform/ApplicationIcon.h"
#include "DesktopPlatform/TerminationSignals.h"
#include "DesktopPlatform/XdgAutostartLoginItem.h"
#include "FernLatchMenu/App/CommandLine.h"
#include "FernLatchMenu/App/CompositionRoot.h"
#include "FernLatchMenu/App/DesktopServices.h"
#include "FernLatchMenu/DesignSystem/ThumbnailCache.h"
#include "FernLatchMenu/Models/AppFolders.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Models/LeftoverFiles.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/OutboxWatcher.h"
#include "FernLatchMenu/Services/ReceiveFolderWatch.h"
#include "FernLatchMenu/Services/ShareExtensionStatus.h"
#include "Ostrel/KitAccessible.h"
#include "Ostrel/SettingsShell.h"
#include "Ostrel/SingleInstance.h"
#include "Ostrel/SingleInstanceCommands.h"
#include "Ostrel/ThemePalette.h"
#include "OstrelReports/Reports.h"
#include "OstrelUpdates/LinuxUpdateEngine.h"
#include "Platform/AppIdentity.h"
#include "Platform/CommandLine.h"
#include "Platform/CoreRuntime.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

namespace {

using namespace fernlatch;
using platform::AppIdentity;

ostrel::BundleInfo bundleInfo() {
    ostrel::BundleInfo info{QString::fromUtf8(AppIdentity::shortVersion), std::nullopt};
    if (!AppIdentity::buildVersion.empty()) info.build = QString::fromUtf8(AppIdentity::buildVersion);
    return info;
}

// Before anything reads them: the temporaries of writes a killed run cut short, in the folders the program
// writes its own files to, the batches a share helper left half-staged, and in the receive folder the
// partial files of ours that no phone will resume and our sidecars' temporaries.
void removeLeftovers(const menu::AppFolders& folders, const std::filesystem::path& receiveFolder) {
    const auto now = std::chrono::system_clock::now();
    std::vector<std::filesystem::path> own{folders.support, platform::configDir()};
    if (folders.appGroup) own.push_back(*folders.appGroup);
    for (const std::filesystem::path& folder : own) menu::LeftoverFiles::removeInterruptedWrites(folder, now);
    if (const auto outbox = folders.outbox()) menu::OutboxWatcher::removeAbandoned(*outbox, now);
    menu::ReceiveFolderWatch::removeAbandonedPartials(receiveFolder, now);
}

int forward(int argc, char** argv, std::string_view command) {
    QCoreApplication application(argc, argv);
    const auto failure =
        ostrel::SingleInstanceCommands::forward(QDBusConnection::sessionBus(), QString::fromUtf8(command));
    if (!failure) return 0;
    std::fprintf(stderr, "%s\n", failure->c_str());
    return 1;
}

int run(QApplication& application) {
    auto& defaults = platform::DefaultsStore::standard();
    const menu::AppFolders folders = menu::AppFolders::fromEnvironment();
    menu::Preferences preferences(defaults);
    removeLeftovers(folders, preferences.saveFolder.value());
    menu::ClipHistory clips(folders.clipsFile());
    menu::AppState appState(preferences, folders);
    auto& reports = ostrel::reports::Reports::shared();
    platform::XdgAutostartLoginItem loginItem;

    menu::ThumbnailCache thumbnails;
    menu::DesktopServices services(preferences, clips, appState, folders, reports, QDBusConnection::sessionBus());

    menu::CompositionRoot::Parts parts{.defaults = defaults,
                                       .preferences = preferences,
                                       .clips = clips,
                                       .appState = appState,
                                       .reports = reports,
                                       .updateEngine = ostrel::updates::LinuxUpdateEngine::builtInFactory(),
                                       .claimSingleInstance = &ostrel::SingleInstance::claim,
                                       .loginItem = loginItem};
    services.addTo(parts);
    parts.makeTray = services.trayFactory(thumbnails);
    menu::CompositionRoot root(std::move(parts));
    // The share helper's entries in the file managers' menus, as its switch says (a package cannot put
    // them in the user's folder, so the program does, for every kind of install).
    menu::ShareExtensionStatus::followSwitch();
    QTimer::singleShot(0, &root, &menu::CompositionRoot::applicationDidFinishLaunching);
    const int code = application.exec();
    root.applicationWillTerminate();
    // The engine's threads stop before anything they use goes: the services and state made here, and at
    // the return from main the process's own (the crypto library's among it). Transfers in flight end
    // where they stand, a received file's partial and sidecar kept for a resume. A step stuck on a disk
    // that hangs would meet the teardown half way, and waiting for it could last for ever: the process ends
    // once the wait's patience is over instead, its bus connection and sockets closed first so that nothing
    // of it stays while the stuck thread still holds the process.
    if (!platform::CoreRuntime::shutDownShared()) {
        platform::Logger("app").error("quitting with a file step still stuck on its disk");
        platform::CoreRuntime::endProcessNow(code);
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    namespace CommandLine = menu::CommandLine;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const auto status = platform::answerHelpOrVersion(CommandLine::program, arguments, CommandLine::usage()))
        return *status;
    const CommandLine::Request request = CommandLine::read(arguments);
    if (request.kind == CommandLine::Request::Kind::command) return forward(argc, argv, request.value);
    if (request.kind == CommandLine::Request::Kind::refused) return CommandLine::usageError(request.value);
    menu::DesktopServices::choosePlatform();
    QApplication application(argc, argv);
    if (const QStringList left = QCoreApplication::arguments().mid(1); !left.isEmpty())
        return CommandLine::usageError(left.front().toStdString());
    ostrel::installKitAccessibility();
    QApplication::setApplicationName(QString::fromUtf8(AppIdentity::name));
    QApplication::setApplicationVersion(QString::fromUtf8(AppIdentity::shortVersion));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(AppIdentity::bundleIdentifier));
    QApplication::setWindowIcon(platform::ApplicationIcon::load());
    // A tray program: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::quitOnTerminationSignals();
    ostrel::SettingsShell::setMainBundleInfo(bundleInfo());
    ostrel::useThemeApplicationPalette(application);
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
