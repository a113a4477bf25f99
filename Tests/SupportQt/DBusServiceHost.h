// The bus side of a fake D-Bus service: a connection of its own to the bus a test names, exported objects
// under a well-known name, and signals sent from that name.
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
// connection, so the name is free for the next fake, and may run before the objects' own (a member of the
// fake, or a fake that leaves the bus and comes back): it takes them off the bus first, and a call that
// was on its way to one of them is refused then, never delivered later.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <utility>
#include <vector>

class QDBusVirtualObject;

namespace fernlatch::testing {

class DBusServiceHost {
public:
    explicit DBusServiceHost(const QString& busAddress);
    ~DBusServiceHost();
    DBusServiceHost(const DBusServiceHost&) = delete;
    DBusServiceHost& operator=(const DBusServiceHost&) = delete;

    void serve(const QString& service, const QString& path, QObject* object,
               QDBusConnection::RegisterOptions options = QDBusConnection::ExportAllSlots);
    // `object` answers for `path` and every path under it.
    void serve(const QString& service, const QString& path, QDBusVirtualObject* object);
    void emitSignal(const QString& path, const QString& interface, const QString& name, const QVariantList& arguments);

    QDBusConnection& connection() { return bus_; }

private:
    // Keeps `object` to take off the bus at the end, and takes the name `service`.
    void claim(const QString& service, const QString& path, QObject* object, bool registered);

    QDBusConnection bus_;
    std::vector<std::pair<QString, QPointer<QObject>>> served_;
};

}  // namespace fernlatch::testing
