// A stand-in for the program in the single-instance tests: each run is one copy.
//
//     SingleInstanceCopy            claims, prints "claimed" and runs until it is told to quit
//     SingleInstanceCopy --silent   only connects to the session bus, prints "on bus" and runs: a copy that
//                                   has not claimed yet, as when two copies start at the same moment
//
// The exit status is 0 when the event loop was quit; SIGTERM ends it with the default action.
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <cstring>

#include "Ostrel/SingleInstance.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--silent") == 0) {
        if (!QDBusConnection::sessionBus().isConnected()) return 2;
        std::puts("on bus");
    } else {
        ostrel::SingleInstance::claim();
        std::puts("claimed");
    }
    std::fflush(stdout);
    return application.exec();
}
