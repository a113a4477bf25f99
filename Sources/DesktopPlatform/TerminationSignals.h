// How a tray program ends when the session asks: SIGTERM (logging out, a newer copy taking over, `kill`),
// SIGINT (Ctrl+C in a terminal) and SIGHUP end the event loop as the Quit action does, so that the
// program's usual shutdown runs and finishes the writes it still holds instead of dying where it stands.
//
//     QApplication application(argc, argv);
//     platform::quitOnTerminationSignals();
//     return application.exec();
//
// The handlers only write a byte to a pipe; the main thread reads it and calls QCoreApplication::quit().
// Call once, on the main thread, once the application object exists; later calls do nothing.
#pragma once

namespace fernlatch::platform {

void quitOnTerminationSignals();

}  // namespace fernlatch::platform
