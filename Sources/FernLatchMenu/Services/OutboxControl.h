// Sending what the share helper staged. The outbox watcher fills it: from the launch on it queues every
// batch that appears in the shared outbox, and the batches an earlier run left, on the send queue, which
// says whether a send runs. Main thread only.
#pragma once

namespace fernlatch::menu {

class OutboxControl {
public:
    virtual ~OutboxControl() = default;

    virtual void start() = 0;
};

}  // namespace fernlatch::menu
