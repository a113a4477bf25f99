#include "SupportQt/DBusServiceHost.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QEvent>
#include <gtest/gtest.h>

namespace fernlatch::testing {

namespace {

QString connectionName() {
    static int connections = 0;
    return QStringLiteral("fake-service-%1").arg(++connections);
}

}  // namespace

DBusServiceHost::DBusServiceHost(const QString& busAddress)
    : bus_(QDBusConnection::connectToBus(busAddress, connectionName())) {
    if (!bus_.isConnected()) ADD_FAILURE() << "a fake service cannot reach the bus " << busAddress.toStdString();
}

// Qt D-Bus hands an incoming call to its object's thread as a queued event that holds the connection, a
// hold taken on Qt's D-Bus thread; taken just as the last other hold went, it keeps a connection that Qt
// deletes all the same, and the event, delivered or dropped with its object, then uses the deleted
// connection. So the connection goes only once nothing can be on its way to an object: unregistered, the
// objects get no more calls, and the calls queued for them are refused while the connection is held here.
DBusServiceHost::~DBusServiceHost() {
    for (const auto& [path, object] : served_) {
        bus_.unregisterObject(path);
        if (object) QCoreApplication::removePostedEvents(object, QEvent::MetaCall);
    }
    QDBusConnection::disconnectFromBus(bus_.name());
}

void DBusServiceHost::serve(const QString& service, const QString& path, QObject* object,
                            QDBusConnection::RegisterOptions options) {
    claim(service, path, object, bus_.registerObject(path, object, options));
}

void DBusServiceHost::serve(const QString& service, const QString& path, QDBusVirtualObject* object) {
    claim(service, path, object, bus_.registerVirtualObject(path, object, QDBusConnection::SubPath));
}

void DBusServiceHost::claim(const QString& service, const QString& path, QObject* object, bool registered) {
    if (registered) served_.emplace_back(path, object);
    if (!registered || !bus_.registerService(service)) {
        ADD_FAILURE() << "the fake " << service.toStdString()
                      << " could not register: " << bus_.lastError().message().toStdString();
    }
}

void DBusServiceHost::emitSignal(const QString& path, const QString& interface, const QString& name,
                                 const QVariantList& arguments) {
    auto signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    bus_.send(signal);
}

}  // namespace fernlatch::testing
