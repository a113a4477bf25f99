// fernlatch-share FILE|URI…   stages the files for the FernLatch application to send to a paired phone
// fernlatch-share --status    "+ com.pellwick.fernlatch.share" when the file-manager entry is installed and
//                             on, "- …" when it is switched off (Hidden), nothing when it is not installed
//
// Exit status: 0 staged, 1 failed (the reason on standard error), 2 cancelled ("cancelled").
#include <QApplication>
#include <QMetaObject>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "DesktopPlatform/ApplicationIcon.h"
#include "Ostrel/ThemePalette.h"
#include "Platform/Log.h"
#include "Share/ShareController.h"
#include "Share/ShareEntry.h"
#include "Share/ShareError.h"
#include "Share/SharedFiles.h"

namespace {

using fernlatch::share::ShareError;

// Tells the caller how the share ended; the exit status.
int report(const std::optional<ShareError>& failure) {
    if (!failure) return 0;
    if (failure->errorCase() != fernlatch::share::ShareErrorCase::cancelled) {
        fernlatch::platform::Logger("ext").error(failure->what());
    }
    std::cerr << failure->what() << std::endl;
    return failure->exitStatus();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace fernlatch::share;
    fernlatch::platform::setLogIdentifier(std::string(shareExtensionIdentifier));

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments == std::vector<std::string>{"--status"}) {
        std::cout << statusLine(shareEntryState(applicationFolders())) << std::flush;
        return 0;
    }
    auto files = sharedFiles(arguments);
    if (files.empty()) return report(ShareError::nothingShareable());

    QApplication application(argc, argv);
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
