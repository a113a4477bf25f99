// Starting and stopping the receive service. The receive controller fills it: the launch starts the
// service, which then follows the receive folder by itself, and the application state restarts it when
// the paired phones change, so that it accepts exactly the phones paired now. Main thread only.
//
//     receiver.start();     // listens; AppState::receiveStatus says how it goes
//     receiver.restart();   // stop() then start(): the settings and the phones as they are now
//     Subscription s = receiver.connectionFailed().subscribe([](const std::string& why) { ... });
#pragma once

#include <string>

#include "FernLatchMenu/Models/Observable.h"

namespace fernlatch::menu {

class ReceiveControl {
public:
    virtual ~ReceiveControl() = default;

    // Listens with the current settings (receive folder, paired phones); reports its state in
    // AppState::receiveStatus.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void restart() = 0;
    // A file is being received at the moment (updates wait for it to end).
    virtual bool hasTransfers() const = 0;

    // Told after each receive connection that failed (a phone that hung up, a file the folder did not
    // take, a handshake that did not hold), with its error's text, while the service goes on.
    const Observers<std::string>& connectionFailed() const { return connectionFailed_; }

protected:
    Observers<std::string> connectionFailed_;
};

}  // namespace fernlatch::menu
