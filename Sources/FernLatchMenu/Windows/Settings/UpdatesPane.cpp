#include "FernLatchMenu/Windows/Settings/UpdatesPane.h"

#include "FernLatchMenu/Models/DesktopWords.h"
#include "OstrelUpdates/UpdatesPane.h"

namespace fernlatch::menu::UpdatesPane {

// This is the first release for Linux: the notes say what it is, not what changed since an earlier one.
QStringList releaseNotes() {
    return {QStringLiteral("The first release of FernLatch for Linux, on X11 and Wayland desktops."),
            QStringLiteral("Pair an Android phone (Android 10 or later) by QR code or a four-digit code, then send "
                           "files and clipboard text both ways, encrypted end to end."),
            QStringLiteral("Send from ") + words::text(words::trayWindow) +
                QStringLiteral(", with a keyboard shortcut, or from your file manager's menu.")};
}

QList<QWidget*> body(ostrel::updates::Updater& updater) {
    return ostrel::updates::UpdatesPane(updater, releaseNotes(), autoInstallHint).body();
}

}  // namespace fernlatch::menu::UpdatesPane
