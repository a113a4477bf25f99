// The sends kept on disk, started at launch: the outbox watcher queues every batch that appears in the
// shared outbox from then on, and the batches an earlier run left; the popover's sends resume what an
// earlier run did not send. The send queue says whether a send runs. Main thread only.
#pragma once

namespace fernlatch::menu {

class OutboxControl {
public:
    virtual ~OutboxControl() = default;

    virtual void start() = 0;
};

}  // namespace fernlatch::menu
