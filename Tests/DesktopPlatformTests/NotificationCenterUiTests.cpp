/*
 * Drives the freedesktop notification center against a fake notification server on a private
 * session bus, checking the Notify calls the server records and the signals the center emits. A
 * show names its notification by the program's own identifier, and the center keeps the server's
 * id for it, so a later show with that identifier replaces it until the server reports it closed.
 * Shows made before the server has answered collapse into the latest one, and without a server a
 * show only leaves a log line.
 */
#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DesktopPlatform/FreedesktopNotificationCenter.h"
#include "Support/LogCapture.h"
#include "Support/PrivateSessionBus.h"
#include "SupportQt/BusClient.h"
#include "SupportQt/FakeNotificationServer.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::platform {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

using fernlatch::testing::busClient;
using fernlatch::testing::FakeNotificationServer;
using fernlatch::testing::LogCapture;
using fernlatch::testing::PrivateSessionBus;

// The fake server and the bus client both take the bus address as a Qt string.
QString address(const PrivateSessionBus& bus) {
    return QString::fromStdString(bus.address());
}

// Content with only a title and a fixed body, for tests where the titles tell the notifications
// apart.
NotificationContent titled(const QString& title) {
    return {.title = title, .body = QStringLiteral("body")};
}

TEST(NotificationCenterUiTests, ShowsWithTheProgramsNameItsHintsAndABodyEscapedForMarkup) {
    PrivateSessionBus bus;
    FakeNotificationServer server(address(bus));
    FreedesktopNotificationCenter center(busClient(bus));

    center.show(QStringLiteral("fernlatch.files.1"),
                {.title = QStringLiteral("3 photos from <Pixel>"),
                 .body = QStringLiteral("IMG_1.jpg & <b>2</b> more · 4 MB\nOn \"your\" clipboard"),
                 .actions = {{QStringLiteral("default"), QString()}, {QStringLiteral("open"), QStringLiteral("Open")}},
                 .category = QStringLiteral("transfer.complete"),
                 .sound = EventSound::complete});
    center.show(QStringLiteral("fernlatch.crashed"), {.title = QStringLiteral("FernLatch quit unexpectedly"),
                                                      .body = QStringLiteral("Click to tell us about it.")});
    // Waits until the server has recorded both Notify calls, since the center sends them
    // asynchronously.
    ASSERT_TRUE(server.waitForNotifications(2));

    const auto& files = server.notifications()[0];
    EXPECT_EQ(files.appName, QStringLiteral("FernLatch"));
    EXPECT_EQ(files.replacesId, 0u);
    EXPECT_EQ(files.appIcon, QStringLiteral("com.pellwick.fernlatch"));
    EXPECT_EQ(files.summary, QStringLiteral("3 photos from <Pixel>")) << "a summary is never markup";
    // The default server reads markup, so the body has its ampersand, angle brackets and quotes
    // escaped, while line breaks and other characters pass through.
    EXPECT_EQ(files.body,
              QStringLiteral("IMG_1.jpg &amp; &lt;b&gt;2&lt;/b&gt; more · 4 MB\nOn &quot;your&quot; clipboard"));
    // Actions go out flattened into key and label pairs, with the empty label kept.
    EXPECT_EQ(files.actions, (QStringList{"default", "", "open", "Open"}));
    // Category and sound become hints beside the desktop entry; EventSound::complete is sent under
    // the name complete.
    EXPECT_EQ(files.hints, (QVariantMap{{"desktop-entry", "com.pellwick.fernlatch"},
                                        {"category", "transfer.complete"},
                                        {"sound-name", "complete"}}));
    // Minus one leaves the timeout to the server.
    EXPECT_EQ(files.expireTimeout, -1);

    const auto& crash = server.notifications()[1];
    EXPECT_EQ(crash.summary, QStringLiteral("FernLatch quit unexpectedly"));
    EXPECT_EQ(crash.body, QStringLiteral("Click to tell us about it."));
    EXPECT_TRUE(crash.actions.isEmpty());
    // A show without a sound asks the server to stay silent through suppress-sound.
    EXPECT_EQ(crash.hints, (QVariantMap{{"desktop-entry", "com.pellwick.fernlatch"}, {"suppress-sound", true}}));
}

TEST(NotificationCenterUiTests, AServerThatReadsNoMarkupGetsThePlainBody) {
    PrivateSessionBus bus;
    // This server's capabilities leave out body markup, so the body must go out unescaped.
    FakeNotificationServer server(address(bus), {QStringLiteral("actions"), QStringLiteral("body")});
    FreedesktopNotificationCenter center(busClient(bus));
    center.show(QStringLiteral("fernlatch.text.1"), {.title = QStringLiteral("Text from Pixel"),
                                                     .body = QStringLiteral("a <b> & c"),
                                                     .sound = EventSound::messageNewInstant});
    ASSERT_TRUE(server.waitForNotifications(1));
    EXPECT_EQ(server.notifications()[0].body, QStringLiteral("a <b> & c"));
    // A sound whose name has several words goes out as a lowercase, dash-separated name.
    EXPECT_EQ(server.notifications()[0].hints.value("sound-name"), QStringLiteral("message-new-instant"));
}

// The server's record of the Notify call with this summary; fails the test when there is none.
FakeNotificationServer::Notification notified(const FakeNotificationServer& server, const QString& summary) {
    for (const auto& notification : server.notifications()) {
        if (notification.summary == summary) return notification;
    }
    ADD_FAILURE() << "no notification " << summary.toStdString();
    // An empty record, whose fields then make the caller's checks fail as well.
    return {};
}

TEST(NotificationCenterUiTests, TheSameIdentifierReplacesItsNotificationUntilItIsClosed) {
    PrivateSessionBus bus;
    FakeNotificationServer server(address(bus));
    FreedesktopNotificationCenter center(busClient(bus));
    QSignalSpy closed(&center, &NotificationCenter::closed);
    const QString group = QStringLiteral("fernlatch.files.1");

    center.show(group, titled(QStringLiteral("IMG_1.jpg from Pixel")));
    ASSERT_TRUE(server.waitForNotifications(1));
    center.show(group, titled(QStringLiteral("2 photos from Pixel")));
    center.show(QStringLiteral("fernlatch.files.2"), titled(QStringLiteral("IMG_9.jpg from Tab")));
    ASSERT_TRUE(server.waitForNotifications(3));
    // The server gave this id to the group's first show; the group's later show names it as the
    // one to replace.
    const uint first = server.notifications()[0].id;
    EXPECT_EQ(notified(server, QStringLiteral("2 photos from Pixel")).replacesId, first);
    EXPECT_EQ(notified(server, QStringLiteral("2 photos from Pixel")).id, first);
    EXPECT_EQ(notified(server, QStringLiteral("IMG_9.jpg from Tab")).replacesId, 0u);
    EXPECT_NE(notified(server, QStringLiteral("IMG_9.jpg from Tab")).id, first);

    // The server closes the group's notification, which the center reports under the group
    // identifier before the group's next show.
    server.close(first);
    ASSERT_TRUE(closed.wait(waitMs));
    EXPECT_EQ(closed.takeFirst().at(0).toString(), group);
    center.show(group, titled(QStringLiteral("IMG_3.jpg from Pixel")));
    ASSERT_TRUE(server.waitForNotifications(4));
    // After the close the group maps to no id, so the next show replaces nothing.
    EXPECT_EQ(server.notifications()[3].replacesId, 0u) << "a closed notification is shown anew";
}

TEST(NotificationCenterUiTests, ShowsMadeWhileTheServerHasNotAnsweredGoOutAsTheLatestOnly) {
    PrivateSessionBus bus;
    FakeNotificationServer server(address(bus));
    FreedesktopNotificationCenter center(busClient(bus));
    const QString group = QStringLiteral("fernlatch.files.1");

    // Before the server told its capabilities, then before it numbered the group's notification.
    center.show(group, titled(QStringLiteral("IMG_1.jpg from Pixel")));
    // Both shows are made before any answer, so only the second goes out and the first never
    // reaches the server.
    center.show(group, titled(QStringLiteral("2 photos from Pixel")));
    ASSERT_TRUE(server.waitForNotifications(1));
    for (const char* title : {"3 photos from Pixel", "4 photos from Pixel", "5 photos from Pixel"}) {
        center.show(group, titled(QString::fromUtf8(title)));
    }
    ASSERT_TRUE(
        waitUntil([&] { return server.notifications().back().summary == QStringLiteral("5 photos from Pixel"); }));

    const auto& shown = server.notifications();
    EXPECT_EQ(shown[0].summary, QStringLiteral("2 photos from Pixel"));
    EXPECT_EQ(shown[0].replacesId, 0u);
    // "3 photos" goes out at once when the first answer came before it; "4 photos" never goes out.
    EXPECT_LE(shown.size(), 3u);
    for (std::size_t index = 1; index < shown.size(); ++index) {
        EXPECT_NE(shown[index].summary, QStringLiteral("4 photos from Pixel"));
        // Every later call replaces the group's first notification.
        EXPECT_EQ(shown[index].replacesId, shown[0].id);
    }
}

TEST(NotificationCenterUiTests, ActionsAndClosesOfItsOwnNotificationsArriveAsSignals) {
    PrivateSessionBus bus;
    FakeNotificationServer server(address(bus));
    FreedesktopNotificationCenter center(busClient(bus));
    QSignalSpy actions(&center, &NotificationCenter::actionInvoked);
    QSignalSpy closed(&center, &NotificationCenter::closed);
    center.show(QStringLiteral("fernlatch.failed.1"), titled(QStringLiteral("Couldn't reach Pixel")));
    ASSERT_TRUE(server.waitForNotifications(1));
    const uint ours = server.notifications()[0].id;

    // An id a hundred above ours stands for another program's notification, which the center must
    // ignore.
    server.invokeAction(ours + 100, QStringLiteral("retry"));  // another program's notification
    server.invokeAction(ours, QStringLiteral("retry"));
    ASSERT_TRUE(actions.wait(waitMs));
    server.close(ours + 100);
    // Only the close of our own id may produce a closed signal, whatever reason comes with it.
    server.close(ours, 1);
    ASSERT_TRUE(closed.wait(waitMs));

    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions[0], (QVariantList{"fernlatch.failed.1", "retry"}));
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed[0], QVariantList{"fernlatch.failed.1"});
}

TEST(NotificationCenterUiTests, WithoutANotificationServerAShowIsDroppedWithALogLine) {
    PrivateSessionBus bus;
    LogCapture log;
    FreedesktopNotificationCenter center(busClient(bus));
    center.show(QStringLiteral("fernlatch.msg.1"), titled(QStringLiteral("Sent to Pixel")));
    EXPECT_TRUE(waitUntil([&] { return !log.lines().empty(); }));
    // Waits past the first line so a second log line from the same dropped show would be caught.
    constexpr int secondLineMs = 50;  // a second line would have come by then
    QTest::qWait(secondLineMs);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"notification not shown: org.freedesktop.DBus.Error.ServiceUnknown: The name "
                                       "org.freedesktop.Notifications was not provided by any .service files"});
}

}  // namespace
}  // namespace fernlatch::platform
