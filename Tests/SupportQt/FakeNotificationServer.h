// A notification server (org.freedesktop.Notifications) on a test's bus that records every call and plays
// the user's part: choosing an action, dismissing a notification.
//
//     PrivateSessionBus bus;
//     FakeNotificationServer server(QString::fromStdString(bus.address()));
//     center.show(...);                                // the code under test, on the same bus
//     ASSERT_TRUE(server.waitForNotifications(1));
//     EXPECT_EQ(server.notifications()[0].summary, "3 photos from Pixel");
//     server.invokeAction(server.notifications()[0].id, QStringLiteral("open"));
//
// It numbers notifications from 1; a Notify that replaces a notification still shown keeps its number.
// CloseNotification and close() end a notification with NotificationClosed (reasons 3 and the one given).
// Capabilities are the given ones. Main thread only; calls are answered while the event loop runs.
#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstddef>
#include <set>
#include <vector>

#include "SupportQt/DBusServiceHost.h"

namespace fernlatch::testing {

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One Notify call with its arguments, and the number it was answered with.
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;
    };

    static QStringList defaultCapabilities();

    explicit FakeNotificationServer(const QString& busAddress, QStringList capabilities = defaultCapabilities());

    const std::vector<Notification>& notifications() const { return notifications_; }
    const std::vector<uint>& closeRequests() const { return closeRequests_; }
    // Runs the event loop until `count` Notify calls have arrived in all, or the tests' wait limit passes.
    bool waitForNotifications(std::size_t count) const;

    void invokeAction(uint id, const QString& action);
    // The user dismissed it (2), or it expired (1).
    void close(uint id, uint reason = 2);

signals:
    // A Notify call has been recorded: it is notifications().back().
    void notified();

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    DBusServiceHost host_;
    QStringList capabilities_;
    std::vector<Notification> notifications_;
    std::vector<uint> closeRequests_;
    std::set<uint> shown_;
    uint nextId_ = 1;
};

}  // namespace fernlatch::testing
