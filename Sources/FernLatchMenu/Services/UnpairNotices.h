// The notices owed to phones that the user removed: each phone is told, now or at a later flush, until it
// has heard or shows that it removed this computer itself. Peer sync fills it; the application state
// queues a notice when the user forgets a phone and asks for it to be told, and the launch flushes the
// notices an earlier run could not deliver. Main thread only.
#pragma once

#include "FernLatchCore/PeerRecord.h"

namespace fernlatch::menu {

class UnpairNotices {
public:
    virtual ~UnpairNotices() = default;

    // Keeps a notice for `phone` (already removed from the peer file) and tries to deliver it.
    virtual void queueUnpair(const PeerRecord& phone) = 0;
    // Tries to deliver every notice still kept.
    virtual void flush() = 0;
};

}  // namespace fernlatch::menu
