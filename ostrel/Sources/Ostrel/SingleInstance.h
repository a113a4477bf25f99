// One running copy of the program per session: the newest copy wins.
//
//     int main(int argc, char** argv) {
//         QApplication application(argc, argv);
//         ostrel::SingleInstance::claim();   // first, before anything else is built
//         ...
//         return application.exec();
//     }
//
// claim() makes SIGTERM and SIGINT quit this process through the event loop (TerminationSignals.h), then
// announces it on the session bus with the named signal "com.pellwick.fernlatch.singleInstance.claim"
// (object: this process id in decimal), then listens for the same signal: when a newer copy claims
// later, this process quits through the event loop (QCoreApplication::quit), so the usual shutdown runs.
// Once `olderCopiesGrace` has passed, it also sends SIGTERM to every older copy still connected to the
// same session bus, which catches a copy that claimed at the same moment and so missed this claim; a copy
// that heard the claim has quit by then, and one still shutting down takes the signal as the quit it is
// doing already. A copy is a process of the same executable and user (see RunningCopies.h); the claim's
// object names the process, and a claim that names no newer copy (this process, another program, an older
// copy, or text that is no process id) is ignored. Of two copies that started in the same clock tick the
// one with the higher process id is the newer.
//
// The first call does this; later calls do nothing. Without a session bus the claim is not posted and
// not heard (an error is logged); the program then runs unguarded. Main thread, with a Qt application.
#pragma once

#include <QString>

#include <chrono>
#include <optional>

#include "Ostrel/RunningCopies.h"

namespace ostrel {

class SingleInstance {
public:
    static constexpr std::chrono::milliseconds olderCopiesGrace{2000};

    static void claim();

    // The copy a claim's object names, when it is a copy of this program newer than `self`.
    static std::optional<ProcessCopy> newerCopyClaiming(const QString& object, const ProcessCopy& self);
};

}  // namespace ostrel
