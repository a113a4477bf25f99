// A connection of its own to a test's private session bus, as a program's client of a desktop service
// (portal, notification server, file manager) holds one: each call opens another, under a name that no
// other connection of the process has.
//
//     FreedesktopNotificationCenter center(busClient(bus));
#pragma once

#include <QDBusConnection>
#include <QString>

#include "Support/PrivateSessionBus.h"

namespace fernlatch::testing {

inline QDBusConnection busClient(const PrivateSessionBus& bus) {
    static int connections = 0;
    return QDBusConnection::connectToBus(QString::fromStdString(bus.address()),
                                         QStringLiteral("test-client-%1").arg(++connections));
}

}  // namespace fernlatch::testing
