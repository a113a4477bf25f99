/*
 * Drives a Qt tray icon through a fake StatusNotifierItem host on the session bus. The icon must
 * register as an item with Status Active, and a click from the host must arrive as a Trigger
 * activation. The host must see the menu as it stands after aboutToShow added its entry, and
 * choosing an item by label must trigger only that action. A label not in the menu must be
 * reported as not triggered.
 */
#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "SupportQt/FakeTrayHost.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::testing {
namespace {

// A bare tray icon with a menu, registered with the tray of the program's session bus, as the tray
// program's status item will be.
TEST(TrayHostUiTests, AClickAndAChosenMenuItemReachTheProgram) {
    FakeTrayHost tray(QString::fromUtf8(::getenv("DBUS_SESSION_BUS_ADDRESS")));
    QSystemTrayIcon icon;
    QMenu menu;
    QAction* open = menu.addAction(QStringLiteral("Open FernLatch"));
    menu.addSeparator();
    QAction* quit = menu.addAction(QStringLiteral("Quit FernLatch"));
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&] {
        // The size check stops the entry from being added again on every show: open, separator and
        // quit make three actions before it is added and four after.
        if (menu.actions().size() == 3)
            menu.insertAction(quit, new QAction(QStringLiteral("Check for Updates…"), &menu));
    });
    QPixmap picture(22, 22);
    picture.fill(Qt::darkGreen);
    icon.setIcon(QIcon(picture));
    icon.setContextMenu(&menu);
    icon.show();
    ASSERT_TRUE(tray.waitForItem()) << "the icon did not register as a StatusNotifierItem";
    EXPECT_EQ(tray.itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));

    QSignalSpy activated(&icon, &QSystemTrayIcon::activated);
    tray.activate(10, 10);
    // The signal may already have arrived while activate ran, so the count is checked before
    // waiting.
    ASSERT_TRUE(activated.count() == 1 || activated.wait(waitMs));
    EXPECT_EQ(activated[0][0].value<QSystemTrayIcon::ActivationReason>(), QSystemTrayIcon::Trigger);

    EXPECT_EQ(tray.menuLabels(), (QStringList{"Open FernLatch", "-", "Check for Updates…", "Quit FernLatch"}))
        << "the menu as the tray shows it, with what the program added when it was about to show";
    QSignalSpy opened(open, &QAction::triggered);
    QSignalSpy quitted(quit, &QAction::triggered);
    ASSERT_TRUE(tray.triggerMenuItem(QStringLiteral("Quit FernLatch")));
    ASSERT_TRUE(quitted.count() == 1 || quitted.wait(waitMs));
    EXPECT_EQ(opened.count(), 0);
    EXPECT_FALSE(tray.triggerMenuItem(QStringLiteral("Preferences…")));
}

}  // namespace
}  // namespace fernlatch::testing
