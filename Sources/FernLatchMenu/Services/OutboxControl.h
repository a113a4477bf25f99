// Sending what the share helper staged. The outbox watcher fills it: from the launch on it sends every
// batch that appears in the shared outbox, and the batches an earlier run left. Main thread only.
#pragma once

namespace fernlatch::menu {

class OutboxControl {
public:
    virtual ~OutboxControl() = default;

    virtual void start() = 0;
    // A batch is being sent (for the updater, which waits while a transfer runs).
    virtual bool isSending() const = 0;
};

}  // namespace fernlatch::menu
