// The main function of every ui test program: one QApplication for all tests, on an X server of the
// program's own (Xvfb) unless QT_QPA_PLATFORM already names a platform, so that tests of the clipboard,
// windows and focus behave as on a desktop and never touch the user's session. The program's session bus
// is its own too: Qt's default connection (tray icons, menus, accessibility) is made on it, and a test can
// serve there what a desktop session would (SupportQt/FakeTrayHost.h).
#include <QApplication>
#include <QDBusConnection>
#include <QFont>
#include <QScreen>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Support/AvahiNamespace.h"
#include "Support/PrivateSessionBus.h"
#include "Support/XvfbDisplay.h"

int main(int argc, char** argv) {
    // The build lists each program's tests: that needs no X server, bus or application. (InitGoogleTest
    // takes its own flags out of argv.)
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    std::optional<fernlatch::testing::XvfbDisplay> display;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        display.emplace();
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Run from a Wayland session, the tests' X server is still the only desktop they know.
        ::unsetenv("WAYLAND_DISPLAY");
    }
    // The D-Bus library reads every bus address once, at the first connection to any bus (Qt's session
    // bus, below). The system bus is the one of the mDNS tests' namespaces, so that a pairing's avahi
    // client finds the namespace's daemon there and never the machine's.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", fernlatch::testing::AvahiNamespace::processBusAddress().c_str(), 1);
    fernlatch::testing::PrivateSessionBus sessionBus;
    QApplication application(argc, argv);
    // The tests' desktop has the design's body text size as its interface font (13 px), so that the
    // views measure as the design does.
    QFont desktopFont = QApplication::font();
    desktopFont.setPointSizeF(13 * 72.0 / QApplication::primaryScreen()->logicalDotsPerInchY());
    QApplication::setFont(desktopFont);
    // Qt connects its default bus on first use, to whatever bus the environment names then; a test's own
    // private bus, gone when the test ends, must never become it.
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "the ui tests' session bus cannot be reached\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
