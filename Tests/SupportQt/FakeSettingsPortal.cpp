#include "SupportQt/FakeSettingsPortal.h"

#include <QDBusError>
#include <QDBusMessage>
#include <gtest/gtest.h>

#include <utility>

namespace fernlatch::testing {

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

QString connectionName() {
    static int connections = 0;
    return QStringLiteral("fake-portal-%1").arg(++connections);
}

}  // namespace

FakeSettingsPortal::FakeSettingsPortal(const QString& busAddress, QVariant value, bool answersReadOne)
    : bus_(QDBusConnection::connectToBus(busAddress, connectionName())), value_(std::move(value)),
      answersReadOne_(answersReadOne) {
    if (!bus_.registerObject(portalPath, this, QDBusConnection::ExportAllSlots) ||
        !bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        ADD_FAILURE() << "the fake portal could not register: " << bus_.lastError().message().toStdString();
    }
}

FakeSettingsPortal::~FakeSettingsPortal() {
    QDBusConnection::disconnectFromBus(bus_.name());
}

void FakeSettingsPortal::announce(const QString& group, const QString& key, const QVariant& value) {
    auto signal = QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    bus_.send(signal);
}

QDBusVariant FakeSettingsPortal::ReadOne(const QString& group, const QString& key) {
    if (!answersReadOne_) {
        sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
        return {};
    }
    if (!known(group, key)) return {};
    return QDBusVariant(value_);
}

QDBusVariant FakeSettingsPortal::Read(const QString& group, const QString& key) {
    if (!known(group, key)) return {};
    return QDBusVariant(QVariant::fromValue(QDBusVariant(value_)));
}

bool FakeSettingsPortal::known(const QString& group, const QString& key) {
    if (group == appearanceGroup && key == colorSchemeKey) return true;
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("not found"));
    return false;
}

}  // namespace fernlatch::testing
