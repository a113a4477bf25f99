// The desktop's settings portal (org.freedesktop.portal.Settings) on a test's bus, as far as programs ask
// it: the colour scheme (org.freedesktop.appearance color-scheme: 1 dark, 2 light, 0 no preference).
//
//     FakeSettingsPortal portal(busAddress, QVariant(2u));     // light
//     ...a program on that bus reads it at start...
//     portal.announce(FakeSettingsPortal::appearanceGroup, FakeSettingsPortal::colorSchemeKey, QVariant(1u));
//
// It answers ReadOne or, when it plays a portal older than ReadOne, only Read; any other setting is "not
// found". announce() sends SettingChanged with any group, key and value, and a new colour scheme is what
// later reads answer. Main thread only; calls are answered while the event loop runs.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

namespace fernlatch::testing {

class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static inline const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
    static inline const QString colorSchemeKey = QStringLiteral("color-scheme");

    FakeSettingsPortal(const QString& busAddress, QVariant colorScheme, bool answersReadOne = true);
    ~FakeSettingsPortal() override;

    void announce(const QString& group, const QString& key, const QVariant& value);

public slots:
    QDBusVariant ReadOne(const QString& group, const QString& key);
    QDBusVariant Read(const QString& group, const QString& key);

private:
    bool known(const QString& group, const QString& key);

    QDBusConnection bus_;
    QVariant colorScheme_;
    bool answersReadOne_;
};

}  // namespace fernlatch::testing
