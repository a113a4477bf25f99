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
// be deleted is never sent again in this run (it is forgotten once it has gone). A phone that declines
// or removed this computer gets no more of its files, one that cannot be reached is tried again for the
// next file. Phones paired with another key of this computer are skipped and named in the notification.
//
// The progress shows in the send controller's phase when the controller has no send of its own at the
// batch's start; the batch then ends it as done (every phone got every file) or failed. Files sent from
// the outbox are not entered in the recent files: the batch folder that holds them is deleted right
// after, and an entry would name a file that no longer exists.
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

#include "FernLatchCore/SendTransfer.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/OutboxControl.h"
#include "FernLatchMenu/Services/SendController.h"

namespace fernlatch::platform {
class NamedSignalBridge;
}

namespace fernlatch::menu {

class PeerSync;

class OutboxWatcher : public QObject, public OutboxControl {
public:
    struct Settings {
        // The container shared with the share helper; none: nothing to drain.
        std::optional<std::filesystem::path> appGroup;
        // How often the outbox is looked at without a signal.
        std::chrono::milliseconds interval = std::chrono::seconds(30);
    };

    // What one target phone got of a batch.
    struct PhoneResult {
        std::string host;  // its display name
        int ok = 0;        // files sent to it
    };

    // The notification's title for a batch of `files` and what each target phone got.
    static std::string summary(const std::vector<std::filesystem::path>& files,
                               const std::vector<PhoneResult>& results);

    // `progress`, when given, shows the batches' progress; it is held weakly. This computer's key and the
    // sender's journal are those of `appState`. The state, peer sync and notifier must outlive the watcher.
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
    // Handles the batches still queued, up to the first file send it has to wait for.
    void processNext();
    // Everything of a batch before its first file; false when the batch ended there.
    bool begin(Batch& batch);
    // Starts the batch's next file send, or reports and ends the batch when there is none.
    void sendNext();
    void fileSent(const SentFile& sent);
    void fileFailed(std::exception_ptr failure);
    void report(Batch& batch);
    void finishBatch();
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
