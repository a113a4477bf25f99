// The popover's sender: the files the user chose or dropped, and their retries, queued on the send queue,
// and what such a send means once it ends. The composition root makes one, as it makes the queue's other
// owners, and gives it to the popover model as its FileSender.
//
//     PopoverSends sends(queue, appState, notifier, folders.support / PopoverSends::keptFolderName);
//     sends.start();                   // at launch: what an earlier run did not send goes now
//     sends.send({photo}, {pixel});    // starts at once; the card shows it as the queue says
//
// A file the user chose through a symbolic link is sent as the file the link names (the engine reads no
// link); each send is kept on disk, as a share's batch is, until it has ended: a folder of its own under
// `keptIn` with its manifest (its files by whole path, its phones by key) and the record of each file as it
// reaches each phone (ShareOutbox's sent record). So quitting forgets nothing: at the next start each phone
// that is still paired gets what it had not had, one job for the phones that miss the same files, the card
// saying it is the rest of an earlier send and a notification saying so as it starts ("Sending the rest
// to Pixel"); what cannot go then is told as any send's failure is, with Try Again. A send whose phones all
// had everything, or are no longer paired, is let go (the log says so).
//
// Each file that reached a phone enters the recent files. Each phone out of reach (never reached, or stopped
// answering) is told to the user with an action that queues the files it is missing for it again; the
// card's Try Again queues them for every such phone of the send. The card ends as the first of these that
// holds says: cancelled ends idle without a report; a key that cannot be loaded ends failed ("This
// computer's key couldn't be loaded."); unreached phones end failed with "Couldn't reach …", phones that
// stopped answering with "… stopped answering. …"; phones paired with another key of this computer with
// "Pair … again to send to it."; a file no longer there with "<file name> is no longer there."; a job in
// which no phone received anything, because every phone declined or removed this computer, with the last
// refusal ("<name> declined." / "<name> removed this computer."). Else it is done, named after its one
// phone or as "<count> phones". A send is let go on disk once its jobs have ended, whatever the outcome: a
// phone out of reach is offered Try Again instead.
//
// Main thread only; everything given must outlive it. The disk is written and read on the workers. Its
// sends still running when it goes are cancelled, and stay on disk for the next start.
#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/FileSender.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/SendQueue.h"

namespace fernlatch::menu {

class PopoverSends : public QObject, public FileSender {
public:
    // The folder, in the program's own, that keeps the sends not yet ended.
    static constexpr std::string_view keptFolderName = "Sends";

    PopoverSends(SendQueue& queue, AppState& appState, NotificationSink& notifier, std::filesystem::path keptIn);
    ~PopoverSends() override;

    // Once, at launch: sends what the sends an earlier run kept did not send.
    void start();

    bool send(std::vector<std::filesystem::path> files, std::vector<PeerRecord> phones) override;

private:
    class Kept;

    static SendQueue::Phase lastPhase(const SendJob::Outcome& outcome);

    // The jobs of one kept send: the whole of it, or what an earlier run left of it.
    void queue(std::unique_ptr<Kept> kept, const std::vector<SendQueue::Send>& sends);
    void resume(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& files,
                const std::vector<std::string>& phoneKeys, const std::map<std::string, std::vector<std::string>>& sent);
    SendQueue::Phase ended(Kept& kept, const SendJob::Outcome& outcome);
    // Sends again what `part`, a phone out of reach, is missing; retry() does so for each such phone.
    std::function<void()> retryOf(const SendJob::PhoneOutcome& part);
    std::function<void()> retry(const SendJob::Outcome& outcome);

    SendQueue& queue_;
    AppState& appState_;
    NotificationSink& notifier_;
    const std::filesystem::path keptIn_;
    std::vector<std::unique_ptr<Kept>> kept_;  // those whose jobs run
    std::set<std::filesystem::path> own_;      // the folders of this run's sends, never taken for earlier ones
};

}  // namespace fernlatch::menu
