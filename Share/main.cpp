// fernlatch-share FILE|URI…   stages the files for the FernLatch application to send to a paired phone
// fernlatch-share --status    "+ com.pellwick.fernlatch.share" when the file-manager entry is installed and
//                             on, "- …" when it is switched off (Hidden), nothing when it is not installed
// fernlatch-share --help | --version
// A path that starts with "-" is given as "./-name" (or as a file: URI, as file managers give every file).
//
// Exit status: 0 staged (and for the three options), 1 failed (the reason on standard error), 2 cancelled
// ("cancelled").
#include <QApplication>
#include <QMetaObject>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "DesktopPlatform/ApplicationIcon.h"
#include "FernLatchCore/ShareEntry.h"
#include "FernLatchCore/ShareOutbox.h"
#include "Ostrel/KitAccessible.h"
#include "Ostrel/ThemePalette.h"
#include "Platform/CommandLine.h"
#include "Platform/Log.h"
#include "Share/ShareController.h"
#include "Share/ShareError.h"
#include "Share/SharedFiles.h"

namespace {

using fernlatch::share::ShareError;

constexpr char usage[] =
    "Usage: fernlatch-share FILE|URI...\n"
    "       fernlatch-share --status\n"
    "Hands files to FernLatch, which sends them to a paired phone; the file managers' menus start it.\n"
    "\n"
    "  --status    Print \"+ com.pellwick.fernlatch.share\" while its entry in the file managers' menus\n"
    "              is on, \"- com.pellwick.fernlatch.share\" while it is switched off, and nothing when\n"
    "              it is not installed\n"
    "  -h, --help  Show this help and exit\n"
    "  --version   Show the version and exit\n"
    "\n"
    "Exit status: 0 staged, 1 failed (the reason on standard error), 2 cancelled.\n";

// Tells the caller how the share ended; the exit status.
int report(const std::optional<ShareError>& failure) {
    if (!failure) return 0;
    if (failure->errorCase() != fernlatch::share::ShareErrorCase::cancelled) {
        fernlatch::platform::Logger("ext").error(failure->what());
    }
    std::cerr << failure->what() << std::endl;
    return failure->exitStatus();
}

// Qt ends the process with abort() when it finds no display to connect to; the helper fails as any share
// that cannot go ahead, with its reason.
void exitWithoutDisplay(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        std::cerr << message.toStdString() << std::endl;
        return;
    }
    std::_Exit(report(ShareError::noDisplay()));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace fernlatch::share;
    fernlatch::platform::setLogIdentifier(std::string(fernlatch::shareExtensionIdentifier));

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const auto status = fernlatch::platform::answerHelpOrVersion("fernlatch-share", arguments, usage))
        return *status;
    // Qt's own options are Qt's; the rest are files, apart from a word that looks like an option.
    const std::vector<std::string> own = fernlatch::platform::withoutToolkitOptions(arguments);
    if (own == std::vector<std::string>{"--status"}) {
        std::cout << fernlatch::statusLine(fernlatch::findShareEntry(fernlatch::applicationFolders()).state)
                  << std::flush;
        return 0;
    }
    for (const std::string& argument : own) {
        if (argument.size() > 1 && argument.starts_with('-')) return report(ShareError::unknownOption(argument));
    }
    auto files = sharedFiles(own);
    if (files.empty()) return report(ShareError::nothingShareable());
    // Batches an earlier helper left half-staged when it was ended mid-copy.
    if (const auto outbox = fernlatch::ShareOutbox::outboxRoot()) {
        fernlatch::ShareOutbox::removeAbandoned(*outbox, std::chrono::system_clock::now());
    }

    const QtMessageHandler previousHandler = qInstallMessageHandler(&exitWithoutDisplay);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);
    ostrel::installKitAccessibility();
    QGuiApplication::setDesktopFileName(QStringLiteral("fernlatch-share"));
    QApplication::setWindowIcon(fernlatch::platform::ApplicationIcon::load());
    ostrel::useThemeApplicationPalette(application);
    // Stays so when the event loop ends before the share does (the session ends, say).
    std::optional<ShareError> outcome = ShareError::cancelled();
    ShareController controller(std::move(files), [&](const std::optional<ShareError>& failure) {
        outcome = failure;
        QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    controller.start();
    QApplication::exec();
    return report(outcome);
}
