// The settings window's Updates page: the updates module's ready-made view (OstrelUpdates/UpdatesPane.h)
// with this program's release notes and the hint under its automatic-install switch.
//
//     for (QWidget* part : UpdatesPane::body(updater)) column->addWidget(part);
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ostrel::updates {
class Updater;
}

namespace fernlatch::menu::UpdatesPane {

// The running version's three release notes.
QStringList releaseNotes();
inline const QString autoInstallHint = QStringLiteral("Checks once a day. Never interrupts a transfer.");

// The page's widgets, for the page column; they follow `updater` while both live.
QList<QWidget*> body(ostrel::updates::Updater& updater);

}  // namespace fernlatch::menu::UpdatesPane
