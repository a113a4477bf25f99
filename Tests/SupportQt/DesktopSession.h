// What a desktop session gives the program, for tests that run the program or its parts as a user's
// session would: a throw-away home (TempHome), the session bus, a notification server, a file manager and
// the desktop's opener, all played by the test, on the ui test program's X server (QtTestMain's Xvfb,
// named by DISPLAY).
//
//     DesktopSession session;
//     ProgramProcess program(FERNLATCH_PROGRAM, {}, session.environment());   // ProgramProcess.h
//     program.start();
//     ASSERT_TRUE(session.notifications().waitForNotifications(1));
//
// The bus is the ui test program's own (QtTestMain starts it before the QApplication): Qt's default
// connection, QDBusConnection::sessionBus(), is on it, so in-process code under test reaches the fakes
// through it as the program would, and programs started in the session find it through the environment.
// One bus per process: the fakes hold their well-known names on it for the session's life and give them
// up when it ends. The environment is process-wide: one session at a time.
#pragma once

#include <QProcessEnvironment>

#include <string>

#include "Support/TempHome.h"
#include "SupportQt/FakeFileManager.h"
#include "SupportQt/FakeNotificationServer.h"
#include "SupportQt/FakeXdgOpen.h"

namespace fernlatch::testing {

class DesktopSession {
public:
    // Throws std::runtime_error when there is no X display or no session bus to run on (outside a ui test
    // program).
    DesktopSession();

    const TempHome& home() const { return home_; }
    const std::string& busAddress() const { return busAddress_; }
    // What a program started in the session sees: this process's environment, which the session changed.
    QProcessEnvironment environment() const { return QProcessEnvironment::systemEnvironment(); }

    FakeNotificationServer& notifications() { return notifications_; }
    FakeFileManager& fileManager() { return fileManager_; }
    const FakeXdgOpen& xdgOpen() const { return xdgOpen_; }

private:
    TempHome home_;
    std::string busAddress_;
    FakeNotificationServer notifications_;
    FakeFileManager fileManager_;
    FakeXdgOpen xdgOpen_;
};

}  // namespace fernlatch::testing
