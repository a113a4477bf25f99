/*
 * Hands the applications folder under the user's data home to the desktop as a file URL, for it to
 * open.
 */
#include "FernLatchMenu/Windows/ShareMenuSettings.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "Platform/Paths.h"

namespace fernlatch::menu {

void openShareMenuSettings() {
    const auto entries = platform::dataHome() / "applications";
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(entries.string())));
}

}  // namespace fernlatch::menu
