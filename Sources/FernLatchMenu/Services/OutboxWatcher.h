// The program's half of the share hand-off: sends what the share helper staged in the shared outbox.
//
//     OutboxWatcher watcher({.appGroup = folders.appGroup}, appState, notifier, sendQueue);
//     watcher.start();    // looks now, on every share-pending signal and every 30 seconds
//
// A look finds the batches that are ready (a folder in the outbox holding its manifest, or an open one
// whose files the share helper is still handing over) and starts on each new one at once: every batch is
// its own send on the send queue, which counts it on the card as soon as it is queued, and batches go side
// by side as the queue lets them (one batch at a time to a phone). For a batch it reads the manifest (one
// that cannot be read, or lists more than ShareOutbox::maxBatchFiles files, drops the batch), keeps the
// listed files that are regular files directly inside the batch folder (a symbolic link, a name with a "/"
// or "..", a missing file count as missing), queues jobs that send every file to every target phone (the
// phones the manifest names, else the default phone), phones outer and files inner, and once its jobs have
// ended posts the batch's own summary notification (a later batch's does not replace it) and deletes the
// batch folder, whatever the outcome. A batch is attempted once: a look takes it out of the ready set
// before its jobs are queued, and a batch folder that could not be deleted is never sent again in this run
// (it is forgotten once it has gone). Phones paired with another key of this computer are named in the
// notification; a phone a job never came to (the job was cancelled) counts as one that got nothing.
//
// Each file is noted in the batch's sent record (ShareOutbox::recordSent, by the job) as it reaches a phone,
// so a batch that the end of the program cut off sends each phone only what it has not had when the
// program starts again: phones that miss the same files share one job, the card says it is the rest of an
// earlier send, and the summary counts what earlier runs sent too. A batch whose phones all had everything
// is only summed up and goes.
//
// The queue shows the batch on the popover's card like any send; the batch ends it as done (every phone
// got every file), failed with the last failure, or idle when it was cancelled. Each file sent is entered
// in the recent files under the file the share helper copied it from, when the manifest names that file
// and it is still a regular file there: never under its copy, which goes with the batch folder right
// after. A file whose source is not known (a manifest of a helper that does not name sources) is sent but
// not entered.
//
// An open batch is queued at once with every file its staging manifest plans, as BatchFiles that its jobs
// wait on: each look learns which files the helper has handed over since (ShareOutbox::handedOver, a few
// names looked at, not the folder listed) and settles them, which wakes the job, so the first file is on
// its way while the others are copied, and the card says when the job waits for the next. Once the helper
// is done the batch is what its manifest lists (the files it could not read are left out: the share window
// told of them); when the helper stopped before it had handed every file over (the user cancelled in the
// share window, or it ended), or has moved nothing for helperStillLimit, the rest is not waited for, the
// summary says what was sent with shareStopped and the card fails with it, or nothing is told when nothing
// went.
//
// Everything a look reads (the outbox folder, manifests and staging manifests, sent records, how far a
// helper has come) is read on the workers, each manifest once per change, one look at a time; the main
// thread only takes what a look found. A signal that comes while a look runs makes another look once it is
// done. Main thread only; the file sends themselves run on the core runtime.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/OutboxControl.h"
#include "FernLatchMenu/Services/SendQueue.h"

namespace fernlatch::platform {
class NamedSignalBridge;
}

namespace fernlatch::menu {

class OutboxWatcher : public QObject, public OutboxControl {
public:
    struct Settings {
        // The container shared with the share helper; none: nothing to drain.
        std::optional<std::filesystem::path> appGroup;
        // How often the outbox is looked at without a signal.
        std::chrono::milliseconds interval = std::chrono::seconds(30);
        // How long the helper of an open batch may hand nothing over, the copy it has under way not growing
        // either, before the rest of the batch is no longer waited for (a copy stuck on a mount that hangs).
        std::chrono::milliseconds helperStillLimit = std::chrono::minutes(2);
    };

    // At a start, before any helper's batch is read: the batches of `outbox` that helpers left half-staged
    // (the engine's ShareOutbox::removeAbandoned).
    static void removeAbandoned(const std::filesystem::path& outbox, std::chrono::system_clock::time_point now);

    // The state, the notifier and the queue must outlive the watcher.
    OutboxWatcher(Settings settings, AppState& appState, NotificationSink& notifier, SendQueue& queue);
    ~OutboxWatcher() override;

    OutboxWatcher(const OutboxWatcher&) = delete;
    OutboxWatcher& operator=(const OutboxWatcher&) = delete;

    // Once: listens for the share-pending signal, looks, and looks again every interval.
    void start() override;

private:
    class Batch;
    // How the helper of an open batch ended.
    enum class HelperEnd {
        open,     // not yet (or the batch was whole from the start)
        whole,    // its manifest lists the files it handed over
        stopped,  // cancelled in the share window, or gone, before it handed every file over
    };
    struct Found;
    struct Progress;
    struct Followed;
    struct Look;

    // What a look reads, on the workers: the ready batches, the new ones whole, and how far each followed
    // open batch's helper has come.
    static Look lookAt(const std::filesystem::path& outbox, const std::set<std::filesystem::path>& known,
                       const std::vector<Followed>& followed);
    static Found readNew(const std::filesystem::path& folder);
    static Progress follow(const Followed& batch);

    // Starts a look at the outbox on the workers, or asks for another once the one under way is done.
    void look();
    // What a look found: batches gone and new, and how far the helpers of open batches have come.
    void found(Look seen);
    // Everything of a new batch before its jobs are queued; false when it ends there.
    bool begin(Batch& batch, Found& found);
    // Posts the batch's summary of its jobs' outcomes; gives the card's last phase.
    SendQueue::Phase report(Batch& batch);
    // The batch's jobs have all ended: the folder goes, and the batch with it.
    void end(Batch& batch);
    // Deletes the batch folder on the workers, and forgets the batch once it has gone.
    void forget(const std::filesystem::path& folder);

    const Settings settings_;
    AppState& appState_;
    NotificationSink& notifier_;
    SendQueue& queue_;
    std::unique_ptr<platform::NamedSignalBridge> signal_;
    QTimer timer_;
    bool looking_ = false;
    bool lookAgain_ = false;
    std::set<std::filesystem::path> taken_;                            // batches handled, while they are in the outbox
    std::map<std::filesystem::path, std::unique_ptr<Batch>> batches_;  // those whose jobs run
};

}  // namespace fernlatch::menu
