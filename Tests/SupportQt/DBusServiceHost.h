// The bus side of a fake D-Bus service: a connection of its own to the bus a test names, an exported
// object under a well-known name, and signals sent from that name.
//
//     class FakeThing : public QObject {   // Q_CLASSINFO("D-Bus Interface", "org.example.Thing")
//     public:
//         explicit FakeThing(const QString& busAddress) : host_(busAddress) {
//             host_.serve(QStringLiteral("org.example.Thing"), QStringLiteral("/org/example/Thing"), this);
//         }
//     public slots:   // the methods it answers
//     ...
//     };
//
// A name or object that cannot be registered fails the test that made the fake. The destructor closes the
// connection, so the name is free for the next fake.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantList>

namespace fernlatch::testing {

class DBusServiceHost {
public:
    explicit DBusServiceHost(const QString& busAddress);
    ~DBusServiceHost();
    DBusServiceHost(const DBusServiceHost&) = delete;
    DBusServiceHost& operator=(const DBusServiceHost&) = delete;

    void serve(const QString& service, const QString& path, QObject* object,
               QDBusConnection::RegisterOptions options = QDBusConnection::ExportAllSlots);
    void emitSignal(const QString& path, const QString& interface, const QString& name, const QVariantList& arguments);

    QDBusConnection& connection() { return bus_; }

private:
    QDBusConnection bus_;
};

}  // namespace fernlatch::testing
