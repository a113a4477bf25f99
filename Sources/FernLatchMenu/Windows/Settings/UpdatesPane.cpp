#include "FernLatchMenu/Windows/Settings/UpdatesPane.h"

#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Models/ProductTexts.h"
#include "OstrelUpdates/UpdatesPane.h"

namespace fernlatch::menu::UpdatesPane {

QStringList releaseNotes() {
    const QString home =
        QString::fromUtf8(texts::makerDomain.data(), static_cast<qsizetype>(texts::makerDomain.size()));
    return {QStringLiteral("FernLatch now gets updates from ") + home +
                QStringLiteral(", its new home. The welcome window and Settings \u203A About link there too."),
            QStringLiteral("Phones in ") + words::text(words::trayWindow) +
                QStringLiteral(" are rectangles that wrap onto a new line instead of scrolling."),
            QStringLiteral("The welcome window now says the Android app needs Android 10 or later.")};
}

QList<QWidget*> body(ostrel::updates::Updater& updater) {
    return ostrel::updates::UpdatesPane(updater, releaseNotes(), autoInstallHint).body();
}

}  // namespace fernlatch::menu::UpdatesPane
