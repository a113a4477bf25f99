#include "DesktopPlatform/ColorSchemePortal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariant>

#include <utility>

#include "DesktopPlatform/DesktopPortal.h"

namespace fernlatch::platform {

namespace {

const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString readOne = QStringLiteral("ReadOne");
const QString readLegacy = QStringLiteral("Read");

// Read wraps the value in one variant more than ReadOne and SettingChanged do.
QVariant unwrapped(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

ColorSchemePortal::Scheme schemeOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<uint>()) {
        switch (value.toUInt()) {
        case 1:
            return ColorSchemePortal::Scheme::dark;
        case 2:
            return ColorSchemePortal::Scheme::light;
        default:
            break;
        }
    }
    return ColorSchemePortal::Scheme::noPreference;
}

}  // namespace

ColorSchemePortal::ColorSchemePortal(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // QtDBus finds the slot's argument types by name, so the variant type must be registered first.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the first read is sent, so no change can fall between the two.
    bus_.connect(portal::service, portal::path, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(readOne);
}

void ColorSchemePortal::read(const QString& method) {
    auto message = QDBusMessage::createMethodCall(portal::service, portal::path, settingsInterface, method);
    message << appearanceGroup << colorSchemeKey;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* finished) { onReadFinished(finished, method); });
}

void ColorSchemePortal::onReadFinished(QDBusPendingCallWatcher* call, const QString& method) {
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (method == readOne && reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")) {
            read(readLegacy);
        }
        return;
    }
    if (heardChange_ || reply.arguments().isEmpty()) return;
    take(reply.arguments().constFirst());
}

void ColorSchemePortal::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != appearanceGroup || key != colorSchemeKey) return;
    heardChange_ = true;
    take(value.variant());
}

void ColorSchemePortal::take(const QVariant& value) {
    const Scheme scheme = schemeOf(unwrapped(value));
    if (scheme_ == scheme) return;
    scheme_ = scheme;
    emit schemeChanged();
}

}  // namespace fernlatch::platform
