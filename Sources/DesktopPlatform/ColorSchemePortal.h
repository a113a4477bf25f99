// The desktop's colour-scheme preference as the settings portal publishes it.
//
//     ColorSchemePortal portal(QDBusConnection::sessionBus());
//     connect(&portal, &ColorSchemePortal::schemeChanged, this, [&] { use(portal.scheme()); });
//
// The first value is asked for without blocking (ReadOne, or Read on portals that predate it) and arrives
// with schemeChanged; later changes come with the portal's SettingChanged signal. Until a value is known,
// and when there is no portal, scheme() is nullopt. A value that is not one of the three the portal
// defines counts as no preference, as the portal asks. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;

namespace fernlatch::platform {

class ColorSchemePortal : public QObject {
    Q_OBJECT
public:
    enum class Scheme { noPreference = 0, dark = 1, light = 2 };

    explicit ColorSchemePortal(QDBusConnection bus, QObject* parent = nullptr);

    std::optional<Scheme> scheme() const { return scheme_; }

signals:
    // After scheme() took a new value.
    void schemeChanged();

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& method);
    void onReadFinished(QDBusPendingCallWatcher* call, const QString& method);
    void take(const QVariant& value);

    QDBusConnection bus_;
    std::optional<Scheme> scheme_;
    bool heardChange_ = false;  // a SettingChanged beats a read reply that is still on its way
};

}  // namespace fernlatch::platform
