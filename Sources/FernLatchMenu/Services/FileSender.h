// The popover's way of sending files: the call that queues a send of the files the user chose or dropped.
// PopoverSends is the implementation, over the send queue; the send runs and shows on the card
// (FileSendControl.h) once the sends queued before it have ended. Only services use this face.
//
//     sender.send({photo}, {pixel});
#pragma once

#include <filesystem>
#include <vector>

#include "FernLatchCore/PeerRecord.h"

namespace fernlatch::menu {

class FileSender {
public:
    virtual ~FileSender() = default;

    // Queues a send of every file to every phone in order; false, with nothing queued, when either list is
    // empty.
    virtual bool send(std::vector<std::filesystem::path> files, std::vector<PeerRecord> phones) = 0;
};

}  // namespace fernlatch::menu
