// A panel's tray on a test's bus: the StatusNotifierWatcher that tray icons register with, and what the
// panel does with an icon: a left click, and showing and choosing from its context menu.
//
//     FakeTrayHost tray(sessionBusAddress);          // before the first QSystemTrayIcon of the process
//     QSystemTrayIcon icon(...); icon.setContextMenu(&menu); icon.show();
//     ASSERT_TRUE(tray.waitForItem());
//     tray.activate();                                // QSystemTrayIcon::activated(Trigger)
//     std::vector<FakeTrayHost::MenuEntry> entries = tray.menu();
//     tray.triggerMenuItem(QStringLiteral("Quit FernLatch"));   // the QAction triggers
//
// Qt decides once per process, on its default session bus, whether a StatusNotifierItem tray is there,
// so the tray must serve that bus (the address of DBUS_SESSION_BUS_ADDRESS when the QApplication was
// made, which the ui tests' main makes private) before the first tray icon is created. The watcher answers
// on a thread of its own, because Qt asks it with blocking calls from the main thread; the panel's calls to
// the icon are made while the event loop runs, since the icon answers on the main thread. The menu is read
// as a panel reads it (com.canonical.dbusmenu AboutToShow, then GetLayout), so entries that the program
// adds when the menu is about to show are there. Main thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <memory>
#include <vector>

#include "SupportQt/DBusServiceHost.h"
#include "SupportQt/Waiting.h"

class QDBusMessage;

namespace fernlatch::testing {

class StatusNotifierWatcher;

class FakeTrayHost {
public:
    struct MenuEntry {
        int id = 0;
        QString label;  // as Qt exports it: a mnemonic's "&" is "_"
        bool separator = false;
        bool enabled = true;
        bool visible = true;
        std::vector<MenuEntry> children;
    };

    explicit FakeTrayHost(const QString& busAddress);
    ~FakeTrayHost();
    FakeTrayHost(const FakeTrayHost&) = delete;
    FakeTrayHost& operator=(const FakeTrayHost&) = delete;

    // The items registered whose programs are still on the bus, as "<bus name>/<object path>".
    QStringList items() const;
    // Runs the event loop until an item has registered, or the time is up.
    bool waitForItem(int timeoutMs = waitMs) const;

    // What follows acts on the first item; each fails the test when the item does not answer.
    QVariant itemProperty(const QString& name);
    // The largest of the images the item offers (IconPixmap), as a panel that draws pixels takes it.
    QImage iconPixmap();
    void activate(int x = 0, int y = 0);
    std::vector<MenuEntry> menu();
    // The labels of the menu's top level, "-" for a separator.
    QStringList menuLabels();
    // Clicks the first entry of the menu, at any depth, with that label; false when there is none.
    bool triggerMenuItem(const QString& label);

private:
    QDBusMessage call(const QDBusMessage& message);
    QString itemService() const;
    QString itemPath() const;
    QString menuPath();

    DBusServiceHost host_;
    QThread thread_;
    std::unique_ptr<StatusNotifierWatcher> watcher_;
};

}  // namespace fernlatch::testing
