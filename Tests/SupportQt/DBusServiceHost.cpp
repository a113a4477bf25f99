#include "SupportQt/DBusServiceHost.h"

#include <QDBusError>
#include <QDBusMessage>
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

DBusServiceHost::~DBusServiceHost() {
    QDBusConnection::disconnectFromBus(bus_.name());
}

void DBusServiceHost::serve(const QString& service, const QString& path, QObject* object,
                            QDBusConnection::RegisterOptions options) {
    if (!bus_.registerObject(path, object, options) || !bus_.registerService(service)) {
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
