/*
 * Checks that a bridge listening on a private session bus turns each named signal posted under its
 * own name into its posted() Qt signal, in posting order and on the main thread, and that building
 * one throws when no session bus can be reached.
 */
#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include "DesktopPlatform/NamedSignalBridge.h"
#include "Platform/NamedSignal.h"
#include "Support/PrivateSessionBus.h"
#include "Support/Throws.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::platform {
namespace {

using fernlatch::testing::waitUntil;

using fernlatch::testing::expectError;
using fernlatch::testing::PrivateSessionBus;
using fernlatch::testing::SessionBusAddressScope;

TEST(NamedSignalBridgeUiTests, DeliversItsOwnNameInOrderOnTheMainThread) {
    PrivateSessionBus bus;
    NamedSignalBridge bridge("com.pellwick.fernlatch.test");
    QStringList objects;
    bool offMainThread = false;
    QObject::connect(&bridge, &NamedSignalBridge::posted, &bridge, [&](const QString& object) {
        // Once any delivery runs off the main thread, the flag stays set.
        offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        objects << object;
    });
    QSignalSpy posted(&bridge, &NamedSignalBridge::posted);

    postNamedSignal("com.pellwick.fernlatch.test", "1");
    // Posted under another name, so the bridge must not deliver it.
    postNamedSignal("com.pellwick.fernlatch.other", "not ours");
    // Posted without an object, which arrives as an empty string.
    postNamedSignal("com.pellwick.fernlatch.test");
    postNamedSignal("com.pellwick.fernlatch.test", "3 ✓");
    // Three is the number of posts made under the bridge's own name.
    EXPECT_TRUE(waitUntil([&] { return posted.count() >= 3; }));

    EXPECT_EQ(objects, (QStringList{"1", "", "3 ✓"}));
    EXPECT_FALSE(offMainThread);
}

TEST(NamedSignalBridgeUiTests, ThrowsWhenItCannotListen) {
    // Points the session bus address at a place with no bus for the rest of this scope.
    SessionBusAddressScope nowhere(fernlatch::testing::missingSessionBusAddress);
    expectError<NamedSignalError>([] { NamedSignalBridge bridge("com.pellwick.fernlatch.test"); },
                                  NamedSignalErrorCase::noSessionBus, "no session bus: No such file or directory");
}

}  // namespace
}  // namespace fernlatch::platform
