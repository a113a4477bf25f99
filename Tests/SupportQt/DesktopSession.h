// What a desktop session gives the program, for tests that run the program or its parts as a user's
// session would: a throw-away home (TempHome), a session bus of the test's own (PrivateSessionBus) and the
// ui test program's X server (QtTestMain's Xvfb, named by DISPLAY). Fakes of the session's other services
// (a notification server, a file manager, a tray host) join the session here as the program comes to use
// them, each started by the session on its bus.
//
//     DesktopSession session;
//     QProcess program;
//     program.setProcessEnvironment(session.environment());
//     program.start(FERNLATCH_PROGRAM, {});
//
// An in-process fake or observer that uses QtDBus connects to busAddress() with a connection of its own
// (QDBusConnection::connectToBus): QDBusConnection::sessionBus() is opened once per process and would stay
// on the bus of the first session. The environment is process-wide: one session at a time.
#pragma once

#include <QProcessEnvironment>

#include <string>

#include "Support/PrivateSessionBus.h"
#include "Support/TempHome.h"

namespace fernlatch::testing {

class DesktopSession {
public:
    // Throws std::runtime_error when there is no X display to run on or the bus cannot be started.
    DesktopSession();

    const TempHome& home() const { return home_; }
    const std::string& busAddress() const { return bus_.address(); }
    // What a program started in the session sees: this process's environment, which the session changed.
    QProcessEnvironment environment() const { return QProcessEnvironment::systemEnvironment(); }

private:
    TempHome home_;
    PrivateSessionBus bus_;
};

}  // namespace fernlatch::testing
