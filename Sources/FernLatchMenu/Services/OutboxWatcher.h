// The program's half of the share hand-off: sends what the share helper staged in the shared outbox.
//
//     OutboxWatcher watcher({.appGroup = folders.appGroup}, appState, peerSync, notifier, &sendController);
//     watcher.start();    // drains now, on every share-pending signal and every 30 seconds
//
// A drain takes the batches that are ready (a folder in the outbox holding its manifest) and handles
// them one after another, each completely: it reads the manifest (one that cannot be read drops the
// batch), keeps the listed files that are regular files directly inside the batch folder (a symbolic
// link, a name with a "/" or "..", a missing file count as missing), sends every file to every target
// phone (the phones the manifest names, else the default phone), phones outer and files inner, posts
// one summary notification and deletes the batch folder, whatever the outcome. A batch is attempted
// once: a drain takes it out of the ready set before its first send, and a batch folder that could not
// be deleted is never sent again in this run (it is forgotten once it has gone). The sends are one SendJob
// (SendJob.h says what happens to each phone and file); phones paired with another key of this computer
// are named in the notification.
//
// The progress shows in the send controller's phase when the controller has no send of its own at the
// batch's start; the batch then ends it as done (every phone got every file) or failed. Each file sent
// is entered in the recent files under the file the share helper copied it from, when the manifest names
// that file and it is still a regular file there: never under its copy, which goes with the batch folder
// right after. A file whose source is not known (a manifest of a helper that does not name sources) is
// sent but not entered.
//
// A signal that arrives while a drain runs is dropped; the next tick or signal after the drain picks up
// what it missed. Main thread only; the file sends themselves run on the core runtime.
#pragma once

#include <QObject>
#include <QPointer>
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
#include "FernLatchMenu/Services/SendController.h"
#include "FernLatchMenu/Services/SendJob.h"

namespace fernlatch::platform {
class NamedSignalBridge;
}

namespace fernlatch::menu {

class PeerSync;

class OutboxWatcher : public QObject, public OutboxControl, private SendJob::Listener {
public:
    struct Settings {
        // The container shared with the share helper; none: nothing to drain.
        std::optional<std::filesystem::path> appGroup;
        // How often the outbox is looked at without a signal.
        std::chrono::milliseconds interval = std::chrono::seconds(30);
    };

    // `progress`, when given, shows the batches' progress; it is held weakly. This computer's identity is
    // that of `appState`. The state, peer sync and notifier must outlive the watcher.
    OutboxWatcher(Settings settings, AppState& appState, PeerSync& peerSync, NotificationSink& notifier,
                  SendController* progress);
    ~OutboxWatcher() override;

    OutboxWatcher(const OutboxWatcher&) = delete;
    OutboxWatcher& operator=(const OutboxWatcher&) = delete;

    // Once: listens for the share-pending signal, drains, and drains again every interval.
    void start() override;
    // A drain is under way.
    bool isSending() const override { return draining_; }

private:
    struct Batch;

    void drain();
    // Starts the next batch still queued that has something to send; ends the drain when there is none.
    void processNext();
    // Everything of a batch before its sends; false when the batch ended there.
    bool begin(Batch& batch);
    void fileStarting(const std::string& name, const SendJob::Progress& atStart) override;
    void progressed(const std::string& name, bool waking, const SendJob::Progress& progress) override;
    void fileSent(const std::filesystem::path& file, std::int64_t bytes, const PeerRecord& phone) override;
    void finished(const SendJob::Outcome& outcome) override;
    void report(const Batch& batch, const SendJob::Outcome& outcome);
    // Deletes the batch folder, and forgets the batch once it has gone.
    void forget(const std::filesystem::path& batch);

    const Settings settings_;
    AppState& appState_;
    PeerSync& peerSync_;
    NotificationSink& notifier_;
    const QPointer<SendController> progress_;
    std::unique_ptr<platform::NamedSignalBridge> signal_;
    QTimer timer_;
    bool draining_ = false;
    std::deque<std::filesystem::path> queue_;  // the batches of this drain still to handle
    std::set<std::filesystem::path> taken_;    // batches handed to a drain, while they are in the outbox
    std::unique_ptr<Batch> batch_;             // the batch being handled
};

}  // namespace fernlatch::menu
