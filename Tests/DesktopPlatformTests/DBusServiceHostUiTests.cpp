// The fake services' host (SupportQt/DBusServiceHost.h) as Qt D-Bus hands it the calls for its objects.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QObject>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "SupportQt/DBusServiceHost.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::testing {
namespace {

const QString service = QStringLiteral("com.pellwick.fernlatch.TestService");
const QString interface = QStringLiteral("com.pellwick.fernlatch.TestService");

// Counts the calls delivered to it, on the main thread.
class Counter : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.pellwick.fernlatch.TestService")
public:
    int calls = 0;

public slots:
    void Ping() { ++calls; }
};

// Answers on a thread of its own, and tells a thread that waits once a call came through.
class Gate : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.pellwick.fernlatch.TestService")
public:
    bool waitForCall() {
        std::unique_lock lock(mutex_);
        return called_.wait_for(lock, waitLimit, [this] { return passed_; });
    }

public slots:
    void Ping() {
        {
            std::lock_guard lock(mutex_);
            passed_ = true;
        }
        called_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable called_;
    bool passed_ = false;
};

QDBusPendingCall ping(const QString& path) {
    return QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Ping")));
}

// A fake that leaves the bus or ends with its test while a call to it is on its way: Qt D-Bus has queued
// the call for the object's thread, holding the connection, and may have taken that hold just as the host
// let go, which leaves the queued call with a connection Qt deleted. The call is refused as the host goes.
TEST(DBusServiceHostUiTests, ACallQueuedForAnObjectWhenItsHostGoesIsRefusedNotDeliveredLater) {
    Counter counter;
    Gate gate;
    QThread gateThread;
    gate.moveToThread(&gateThread);
    gateThread.start();
    auto host = std::make_unique<DBusServiceHost>(QString::fromUtf8(std::getenv("DBUS_SESSION_BUS_ADDRESS")));
    host->serve(service, QStringLiteral("/counter"), &counter);
    host->serve(service, QStringLiteral("/gate"), &gate);

    const QDBusPendingCall toCounter = ping(QStringLiteral("/counter"));
    ping(QStringLiteral("/gate"));
    // The host's connection hands calls over in the order they came, so once the gate's call went through
    // on its thread, the counter's is queued for the main thread, which has run no event since.
    ASSERT_TRUE(gate.waitForCall());
    host.reset();

    ASSERT_TRUE(waitUntil([&] { return toCounter.isFinished(); }));
    EXPECT_TRUE(toCounter.isError());
    EXPECT_EQ(counter.calls, 0);
    gateThread.quit();
    gateThread.wait();
}

}  // namespace
}  // namespace fernlatch::testing

#include "DBusServiceHostUiTests.moc"
