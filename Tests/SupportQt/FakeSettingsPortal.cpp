/*
 * Serves the settings portal interface from this object and answers only the appearance colour
 * scheme, with the value given at construction. announce sends SettingChanged with the value
 * wrapped as a variant.
 */
#include "SupportQt/FakeSettingsPortal.h"

#include <QDBusError>

#include <utility>

#include "SupportQt/PortalObject.h"

namespace fernlatch::testing {

namespace {

const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

}  // namespace

FakeSettingsPortal::FakeSettingsPortal(const QString& busAddress, QVariant value, bool answersReadOne)
    : host_(busAddress), value_(std::move(value)), answersReadOne_(answersReadOne) {
    host_.serve(portalService, portalPath, this);
}

void FakeSettingsPortal::announce(const QString& group, const QString& key, const QVariant& value) {
    host_.emitSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                     {group, key, QVariant::fromValue(QDBusVariant(value))});
}

QDBusVariant FakeSettingsPortal::ReadOne(const QString& group, const QString& key) {
    if (!answersReadOne_) {
        // Answers as a portal without ReadOne would. Once sendErrorReply has run, the caller gets
        // the error and never sees the empty value returned here.
        sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
        return {};
    }
    if (!known(group, key)) return {};
    return QDBusVariant(value_);
}

QDBusVariant FakeSettingsPortal::Read(const QString& group, const QString& key) {
    if (!known(group, key)) return {};
    // Read answers a variant that holds another variant, one level deeper than ReadOne.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(value_)));
}

bool FakeSettingsPortal::known(const QString& group, const QString& key) {
    if (group == appearanceGroup && key == colorSchemeKey) return true;
    // Any other group or key gets this error instead of a value.
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("not found"));
    return false;
}

}  // namespace fernlatch::testing
