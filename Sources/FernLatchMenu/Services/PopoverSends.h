// The popover's sender: the files the user chose or dropped, and their retries, queued on the send queue
// as its owner, and what such a send means once it ends. The composition root makes one, as it makes the
// queue's other owners, and gives it to the popover model as its FileSender.
//
//     PopoverSends sends(queue, appState, notifier);
//     sends.send({photo}, {pixel});   // runs once the sends queued before it have ended
//
// Each file that reached a phone enters the recent files. Each phone that could not be reached is told to
// the user with an action that queues the files it is missing for it again. The card ends as the first of
// these that holds says: cancelled ends idle without a report; a key that cannot be loaded ends failed
// ("This computer's key couldn't be loaded."); unreached phones end failed with "Couldn't reach …"; phones
// paired with another key of this computer with "Pair … again to send to it."; a file no longer there with
// "<file name> is no longer there."; a job in which no phone received anything, because every phone
// declined or removed this computer, with the last refusal ("<name> declined." / "<name> removed this
// computer."). Else it is done, named after its one phone or as "<count> phones".
//
// Main thread only; everything given must outlive it. Its sends still waiting when it goes are dropped.
#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/FileSender.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/SendQueue.h"

namespace fernlatch::menu {

class PopoverSends : public QObject, public FileSender, private SendQueue::Owner {
public:
    PopoverSends(SendQueue& queue, AppState& appState, NotificationSink& notifier);

    bool send(std::vector<std::filesystem::path> files, std::vector<PeerRecord> phones) override;

private:
    static SendQueue::Phase lastPhase(const SendJob::Outcome& outcome);

    void fileSent(const std::filesystem::path& file, std::int64_t bytes, const PeerRecord& phone) override;
    SendQueue::Phase finished(const SendJob::Outcome& outcome) override;

    SendQueue& queue_;
    AppState& appState_;
    NotificationSink& notifier_;
};

}  // namespace fernlatch::menu
