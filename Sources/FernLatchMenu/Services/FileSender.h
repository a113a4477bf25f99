// The popover's way of sending files: the send card (FileSendControl.h) and the call that queues a send
// on it. The send queue is the one implementation; only services use this face, the views see the card.
//
//     sends.send({photo}, {pixel});   // runs once the sends queued before it have ended
#pragma once

#include <filesystem>
#include <vector>

#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Services/FileSendControl.h"

namespace fernlatch::menu {

class FileSender : public FileSendControl {
public:
    // Queues a send of every file to every phone in order; false, with nothing queued, when either list is
    // empty.
    virtual bool send(std::vector<std::filesystem::path> files, std::vector<PeerRecord> phones) = 0;
};

}  // namespace fernlatch::menu
