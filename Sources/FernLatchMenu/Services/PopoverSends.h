// What a file send from the popover means once it ends: the popover's files and their retries are queued
// by SendQueue::send, which hands their outcome here.
//
//     SendQueue::Phase last = popoverSends.finished(outcome);   // the card's end, and the retry notices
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
// Main thread only; everything given must outlive it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/SendQueue.h"

namespace fernlatch::menu {

class PopoverSends : public SendQueue::Owner {
public:
    PopoverSends(SendQueue& queue, AppState& appState, NotificationSink& notifier);

    void fileSent(const std::filesystem::path& file, std::int64_t bytes, const PeerRecord& phone) override;
    SendQueue::Phase finished(const SendJob::Outcome& outcome) override;

private:
    static SendQueue::Phase lastPhase(const SendJob::Outcome& outcome);

    SendQueue& queue_;
    AppState& appState_;
    NotificationSink& notifier_;
};

}  // namespace fernlatch::menu
