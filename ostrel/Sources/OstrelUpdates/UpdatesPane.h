// The ready-made view of an application's update state: a status card (the icon, a headline with a small
// pill, a status line, and the one button the state calls for), the running version's notes with an
// optional version-history sheet, and the switch for automatic installs. Everything it shows comes from
// one Updater, and every action goes to it.
//
//     UpdatesPane pane(updater, releaseNotes, "Checks once a day. Never interrupts a transfer.");
//     for (QWidget* part : pane.body()) column->addWidget(part);
//
// body() makes new widgets at each call, without a container of their own, so that they stack in the
// host's vertical layout (the settings shell's page column, for one): the status card, the notes section
// (when the pane has notes or a history) and the automatic-install row. Where the program does not update
// itself (the updater is not available) the card says why, with no button, and there is no such row. The host owns
// them; each follows the updater's changes for as long as both live. Texts are plain text. Main thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "OstrelUpdates/Updater.h"

class QAbstractButton;

namespace ostrel::updates {

class UpdatesPane {
public:
    // The running version's notes, without a history.
    UpdatesPane(Updater& updater, QStringList releaseNotes, QString autoInstallHint);
    // The running version's notes taken from `notes`, which the "Version History" sheet lists.
    UpdatesPane(Updater& updater, VersionNotes notes, QString autoInstallHint);

    QList<QWidget*> body() const;

private:
    QPointer<Updater> updater_;
    QStringList releaseNotes_;
    std::optional<VersionNotes> history_;
    QString autoInstallHint_;
};

// The offer's button: the main part installs; the chevron part pops up a menu under the pointer with
// "Remind Me Later" and "Skip This Version". One accent shape, the parts divided by a faint white line.
class InstallSplitButton : public QWidget {
    Q_OBJECT
public:
    InstallSplitButton(const QString& title, std::function<void()> install, std::function<void()> skip,
                       std::function<void()> later, QWidget* parent = nullptr);

    QString title() const;
    QAbstractButton* installPart() const { return install_; }
    QAbstractButton* menuPart() const { return menu_; }

    // Pops the menu up at the pointer; it deletes itself when it closes.
    void showMenu();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> skip_;
    std::function<void()> later_;
    QAbstractButton* install_;
    QAbstractButton* menu_;
};

}  // namespace ostrel::updates
