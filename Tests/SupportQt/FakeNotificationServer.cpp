/*
 * Answers the notification interface on a test's bus from this object's slots. Notify records each
 * call and hands out numbers. close and CloseNotification take a number out of the shown set and
 * send NotificationClosed, and invokeAction sends ActionInvoked. The shown set decides whether a
 * Notify keeps a number or gets a new one.
 */
#include "SupportQt/FakeNotificationServer.h"

#include <utility>

#include "SupportQt/Waiting.h"

namespace fernlatch::testing {

namespace {

const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

QStringList FakeNotificationServer::defaultCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("sound")};
}

FakeNotificationServer::FakeNotificationServer(const QString& busAddress, QStringList capabilities)
    : host_(busAddress), capabilities_(std::move(capabilities)) {
    host_.serve(notificationsInterface, notificationsPath, this);
}

bool FakeNotificationServer::waitForNotifications(std::size_t count) const {
    return waitUntil([&] { return notifications_.size() >= count; });
}

void FakeNotificationServer::invokeAction(uint id, const QString& action) {
    host_.emitSignal(notificationsPath, notificationsInterface, QStringLiteral("ActionInvoked"), {id, action});
}

void FakeNotificationServer::close(uint id, uint reason) {
    shown_.erase(id);
    host_.emitSignal(notificationsPath, notificationsInterface, QStringLiteral("NotificationClosed"), {id, reason});
}

QStringList FakeNotificationServer::GetCapabilities() {
    return capabilities_;
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expireTimeout) {
    // A replacesId that is not shown, 0 included, gets a fresh number. With 1 and 2 shown,
    // replacesId 2 answers 2, while replacesId 7 answers 3 and nextId_ becomes 4.
    const uint id = shown_.contains(replacesId) ? replacesId : nextId_++;
    shown_.insert(id);
    notifications_.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    emit notified();
    return id;
}

void FakeNotificationServer::CloseNotification(uint id) {
    closeRequests_.push_back(id);
    // Every request is recorded, but only a shown number gets NotificationClosed, with reason 3.
    // Closing takes it out of shown_, so a second request for the same number sends nothing.
    if (shown_.contains(id)) close(id, 3);
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("FernLatch tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("Fake notification server");
}

}  // namespace fernlatch::testing
