// Notifications through the desktop's notification server, org.freedesktop.Notifications on the session
// bus.
//
//     FreedesktopNotificationCenter center(QDBusConnection::sessionBus());
//     center.show(identifier, content);
//
// Every notification names the program ("FernLatch", icon and desktop-entry hint
// "com.pellwick.fernlatch") and carries the content's category hint and either the sound's name
// ("sound-name") or "suppress-sound". The server's capabilities are asked once, first: a body is escaped
// for markup unless the server says it reads none (a server that does not answer is taken to read it).
// The server numbers its notifications; this center keeps the number of each identifier it shows until
// the server reports it closed, and replaces through it ("replaces_id"). A show whose predecessor's
// number is still on its way waits for it, and only the latest content then goes out. Answers about
// notifications of other programs are ignored. A failed call leaves the log line
// "notification not shown: <D-Bus error name>: <message>".
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>

#include <map>
#include <optional>
#include <vector>

#include "DesktopPlatform/NotificationCenter.h"

namespace fernlatch::platform {

class FreedesktopNotificationCenter : public NotificationCenter {
    Q_OBJECT
public:
    explicit FreedesktopNotificationCenter(QDBusConnection bus, QObject* parent = nullptr);

    void show(const QString& identifier, const NotificationContent& content) override;

private slots:
    void onActionInvoked(uint number, const QString& action);
    void onNotificationClosed(uint number, uint reason);

private:
    struct Posting {
        uint number = 0;                          // the server's, 0 until it answered
        bool answerPending = false;               // a Notify call is on its way
        std::optional<NotificationContent> next;  // to go out when the answer has come
    };

    void send(const QString& identifier);
    void onNotifyAnswered(const QString& identifier, const QDBusMessage& reply);
    void onCapabilitiesAnswered(const QDBusMessage& reply);

    QDBusConnection bus_;
    std::optional<bool> readsMarkup_;  // unknown until the server answered
    std::vector<QString> waiting_;     // identifiers shown before that, in order
    std::map<QString, Posting> postings_;
    std::map<uint, QString> identifiers_;  // by the server's number
};

}  // namespace fernlatch::platform
