// SIGTERM and SIGINT as the program's normal quit, so that `kill` (or Ctrl+C in a terminal) shuts the
// program down the way its Quit command does instead of ending it mid-step.
//
//     QApplication application(argc, argv);
//     fernlatch::platform::quitOnTerminationSignals();   // before anything that must shut down cleanly
//
// The signal handler only writes a byte to a pipe; a notifier on the main thread reads it and calls
// QCoreApplication::quit(), so the event loop ends and the usual shutdown runs. A signal that comes when
// the event loop no longer runs (the program is shutting down already) changes nothing. The first call
// installs the handlers; later calls do nothing. Main thread, with a Qt application.
#pragma once

namespace fernlatch::platform {

void quitOnTerminationSignals();

}  // namespace fernlatch::platform
