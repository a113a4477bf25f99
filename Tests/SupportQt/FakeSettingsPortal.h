// The desktop's settings portal on a test's bus, answering only the colour scheme (1 dark, 2 light, 0 no
// preference), as ReadOne or, when it plays a portal older than ReadOne, only as Read.
//
//     FakeSettingsPortal portal(busAddress, QVariant(1u), true);   // a dark desktop
//     portal.announce(FakeSettingsPortal::appearanceGroup, FakeSettingsPortal::colorSchemeKey, QVariant(2u));
//
// It answers on the main thread, while the test's event loop runs. Main thread only.
#pragma once

#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include "SupportQt/DBusServiceHost.h"

namespace fernlatch::testing {

class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static inline const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
    static inline const QString colorSchemeKey = QStringLiteral("color-scheme");

    FakeSettingsPortal(const QString& busAddress, QVariant value, bool answersReadOne);

    // Sends SettingChanged for any setting.
    void announce(const QString& group, const QString& key, const QVariant& value);

public slots:
    QDBusVariant ReadOne(const QString& group, const QString& key);
    QDBusVariant Read(const QString& group, const QString& key);

private:
    bool known(const QString& group, const QString& key);

    DBusServiceHost host_;
    QVariant value_;
    bool answersReadOne_;
};

}  // namespace fernlatch::testing
