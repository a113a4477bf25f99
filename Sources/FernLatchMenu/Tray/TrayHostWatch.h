// Whether the desktop has a tray for the program's icon, and word when one comes: a StatusNotifierItem
// watcher with a host registered on the session bus, or, under X11, an XEmbed tray on the screen.
//
//     if (TrayHostWatch::present(bus)) showIcon();
//     else new TrayHostWatch(bus, [this] { showIcon(); }, this);
//
// The check never goes through QSystemTrayIcon: Qt settles once per process, when it is first asked,
// whether icons go over D-Bus, so asking it while no tray is there would keep a tray that comes later from
// ever getting the icon. The watch notices the watcher's name appearing and its host registering on the
// bus, and an XEmbed tray announcing itself to the screen's root window; `appeared` runs once, on the main
// thread, when either is there, and the watch then stops and goes (it is deleted later). Main thread only.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <functional>

class QDBusServiceWatcher;

namespace fernlatch::menu {

class TrayHostWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static bool present(const QDBusConnection& bus);

    TrayHostWatch(QDBusConnection bus, std::function<void()> appeared, QObject* parent);
    ~TrayHostWatch() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private slots:
    void check();

private:
    QDBusConnection bus_;
    std::function<void()> appeared_;
    QDBusServiceWatcher* watcher_;
    // The X atoms of an XEmbed tray's announcement; none without X11.
    std::uint32_t managerAtom_ = 0;
    std::uint32_t trayAtom_ = 0;
};

}  // namespace fernlatch::menu
