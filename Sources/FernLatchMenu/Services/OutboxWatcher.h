// The program's half of the share hand-off: sends what the share helper staged in the shared outbox.
//
//     OutboxWatcher watcher({.appGroup = folders.appGroup}, appState, notifier, sendQueue);
//     watcher.start();    // drains now, on every share-pending signal and every 30 seconds
//
// A drain takes the batches that are ready (a folder in the outbox holding its manifest, or an open one
// whose files the share helper is still handing over) and handles them one after another, each
// completely: it reads the manifest (one that cannot be read drops the batch), keeps the listed files
// that are regular files directly inside the batch folder (a symbolic link, a name with a "/" or "..", a
// missing file count as missing), queues one job on the send queue that sends every file to every target
// phone (the phones the manifest names, else the default phone), phones outer and files inner, and once
// the job has ended posts one summary notification and deletes the batch folder, whatever the outcome.
// The summary replaces the last one about the same phones
// (NotificationSink::shareSummary), so a flood of batches shows one. A batch is attempted once: a drain
// takes it out of the ready set before its job is queued, and a batch folder that could not be deleted is
// never sent again in this run (it is forgotten once it has gone). Phones paired with another key of this
// computer are named in the notification; a phone the job never came to (the job was cancelled) counts as
// one that got nothing.
//
// Each file is noted in the batch's sent record (ShareOutbox::recordSent) as it reaches a phone, so a batch
// that the end of the program cut off sends each phone only what it has not had when the program starts
// again: phones that miss the same files share one job, the jobs run one after another, and the summary
// counts what earlier runs sent too. A batch whose phones all had everything is only summed up and goes.
//
// The queue shows the batch on the popover's card like any send; the batch ends it as done (every phone
// got every file), failed with the last failure, or idle when it was cancelled. Each file sent is entered
// in the recent files under the file the share helper copied it from, when the manifest names that file
// and it is still a regular file there: never under its copy, which goes with the batch folder right
// after. A file whose source is not known (a manifest of a helper that does not name sources) is sent but
// not entered.
//
// An open batch is queued at once with every file its staging manifest plans, and the send job sends each
// as the helper hands it over (SendJob waits for the rest), so the first file is on its way while the
// others are copied. Once its job has ended the batch is what the helper's manifest lists (the files it
// could not read are left out: the share window told of them); when the helper stopped before it had
// handed every file over (the user cancelled in the share window, or it ended), the summary says what was
// sent with shareStopped and the card fails with it, or nothing is told when nothing went.
//
// A signal that arrives while a drain runs is dropped; the next tick or signal after the drain picks up
// what it missed. Main thread only; the file sends themselves run on the core runtime.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/OutboxControl.h"
#include "FernLatchMenu/Services/SendJob.h"
#include "FernLatchMenu/Services/SendQueue.h"

namespace fernlatch::platform {
class NamedSignalBridge;
}

namespace fernlatch::menu {

class OutboxWatcher : public QObject, public OutboxControl, private SendQueue::Owner {
public:
    struct Settings {
        // The container shared with the share helper; none: nothing to drain.
        std::optional<std::filesystem::path> appGroup;
        // How often the outbox is looked at without a signal.
        std::chrono::milliseconds interval = std::chrono::seconds(30);
    };

    // At a start, before any helper's batch is read: the batches of `outbox` that helpers left half-staged
    // (the engine's ShareOutbox::removeAbandoned).
    static void removeAbandoned(const std::filesystem::path& outbox, std::chrono::system_clock::time_point now);

    // The state, the notifier and the queue must outlive the watcher.
    OutboxWatcher(Settings settings, AppState& appState, NotificationSink& notifier, SendQueue& queue);
    ~OutboxWatcher() override;

    OutboxWatcher(const OutboxWatcher&) = delete;
    OutboxWatcher& operator=(const OutboxWatcher&) = delete;

    // Once: listens for the share-pending signal, drains, and drains again every interval.
    void start() override;

private:
    struct Batch;

    void drain();
    // Queues the next batch of this drain that has something to send; ends the drain when there is none.
    void processNext();
    // Everything of a batch before its sends; false when the batch ended there.
    bool begin(Batch& batch);
    // Queues the running batch's next job; false when none is left.
    bool queuePart();
    void fileSent(const std::filesystem::path& file, std::int64_t bytes, const PeerRecord& phone) override;
    SendQueue::Phase finished(const SendJob::Outcome& outcome) override;
    // For a batch that was open: its files as its helper ended it, or that it stopped.
    void settle(Batch& batch);
    // Posts the batch's summary of its jobs' outcomes; gives the card's last phase.
    SendQueue::Phase report(Batch& batch);
    // Deletes the batch folder, and forgets the batch once it has gone.
    void forget(const std::filesystem::path& batch);

    const Settings settings_;
    AppState& appState_;
    NotificationSink& notifier_;
    SendQueue& queue_;
    std::unique_ptr<platform::NamedSignalBridge> signal_;
    QTimer timer_;
    bool draining_ = false;
    std::deque<std::filesystem::path> pending_;  // the batches of this drain still to handle
    std::set<std::filesystem::path> taken_;      // batches handed to a drain, while they are in the outbox
    std::unique_ptr<Batch> batch_;               // the batch whose job is queued or runs
};

}  // namespace fernlatch::menu
