// A stand-in for the program in the single-instance tests: each run is one copy.
//
//     SingleInstanceCopy            claims, prints "claimed" and runs until it is told to quit
//     SingleInstanceCopy --silent   only connects to the session bus, prints "on bus" and runs: a copy that
//                                   has not claimed yet, as when two copies start at the same moment
//     SingleInstanceCopy --slow-quit  claims like the first, and takes half a second to shut down once
//                                   its event loop has ended, as a program that saves its state does
//
// The exit status is 0 when the event loop was quit; a copy that claimed quits so on SIGTERM and SIGINT
// too, while a silent copy is ended by them with the default action.
#include <QCoreApplication>
#include <QDBusConnection>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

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
    const int status = application.exec();
    if (argc > 1 && std::strcmp(argv[1], "--slow-quit") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return status;
}
