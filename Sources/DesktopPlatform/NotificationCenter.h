// The desktop's notifications as the program posts them: one notification per identifier of the
// program's own, shown anew or replaced where it stands, with buttons, and the user's answers as signals.
//
//     NotificationContent content{.title = QStringLiteral("3 photos from Pixel"),
//                                 .body = QStringLiteral("IMG_1.jpg and 2 more · 4 MB"),
//                                 .actions = {{QStringLiteral("default"), QString()},
//                                             {QStringLiteral("open"), QStringLiteral("Open")}},
//                                 .category = QStringLiteral("transfer.complete"),
//                                 .sound = EventSound::complete};
//     center.show(QStringLiteral("fernlatch.files.") + uuid, content);
//     connect(&center, &NotificationCenter::actionInvoked, this,
//             [this](const QString& identifier, const QString& action) { handle(identifier, action); });
//
// Showing under an identifier whose notification is still shown replaces that notification in place.
// The action "default" is a click on the notification itself (its label is not shown). Title and body are
// plain text. A notification that cannot be shown (no notification server) is dropped after a log line.
// FreedesktopNotificationCenter is the desktop's; tests of the notifier give theirs. Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include "DesktopPlatform/SoundPlayer.h"

namespace fernlatch::platform {

struct NotificationAction {
    QString key;
    QString label;
};

// Built with designated initialisers; every member may be left out.
struct NotificationContent {
    QString title{};
    QString body{};
    std::vector<NotificationAction> actions{};
    // The kind of notification as desktops group them ("transfer.complete"), or the program's own name
    // for it where no standard kind fits; none when empty.
    QString category{};
    // Played by the notification server with the notification; none means silent.
    std::optional<EventSound> sound{};
};

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void show(const QString& identifier, const NotificationContent& content) = 0;

signals:
    // The user chose an action of the notification shown under `identifier`.
    void actionInvoked(const QString& identifier, const QString& action);
    // The notification went away (expired, dismissed); `identifier` shows a new one next time.
    void closed(const QString& identifier);
};

}  // namespace fernlatch::platform
