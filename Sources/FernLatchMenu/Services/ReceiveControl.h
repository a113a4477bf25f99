// Starting and stopping the receive service. The receive controller fills it: the launch starts the
// service, and the application state stops and starts it again when the paired phones change, so that it
// accepts exactly the phones paired now. Main thread only.
#pragma once

namespace fernlatch::menu {

class ReceiveControl {
public:
    virtual ~ReceiveControl() = default;

    // Listens with the current settings (receive folder, paired phones); reports its state in
    // AppState::receiveStatus.
    virtual void start() = 0;
    virtual void stop() = 0;
    // A file is being received at the moment (updates wait for it to end).
    virtual bool hasTransfers() const = 0;
};

}  // namespace fernlatch::menu
