// The popover's file sends (FileSendControl.h): one job at a time, every file to every chosen phone,
// published as one phase that the Files tab shows as a progress, done or failure card. The outbox
// watcher shows its own sends through the same phase ("mirroring") while the popover has nothing of its
// own to show.
//
//     SendController sender(appState.keyVault(), peerSync, notifier);
//     sender.nameForPeer = [&](const PeerRecord& phone) { return appState.displayName(phone); };
//     sender.onFailed = [&](const PeerRecord& phone, auto retry) { notifier.sendFailed(name(phone), retry); };
//     Subscription card = sender.phase.subscribe([](const SendController::Phase& phase) { ... });
//     if (!sender.send({photo}, {pixel, tablet})) ...;    // refused: a send is running or starting
//     sender.cancel();
//
// A job sends phone after phone and, for each phone, file after file through the engine's file sender,
// on the core runtime; it comes back to the main thread to publish each file's start and progress, each
// sent file (onFileSent), each phone that declined or removed this computer (peer sync, which tells the
// user and forgets a removed phone) and its end. A phone paired with another key of this computer, or
// one that could not be reached, keeps its remaining files for a retry: the job ends failed with
// "Couldn't reach …" and calls onFailed once per such phone with a retry action. A job in which no phone
// received anything never ends as done: when every phone declined or removed this computer, it ends
// failed with the last refusal ("<name> declined." / "<name> removed this computer."). A file that is no
// longer there when its send fails is skipped for that phone, which goes on with the next file, and the
// job ends failed with fileGoneMessage() unless a phone was unreached; it is not offered for a retry.
// Cancel stops the job before the next chunk of the file under way; the phone keeps the part it
// received, so the next send of the same file resumes, and the job ends idle without a report.
//
// Progress counts one phone's share: bytesDone is the sizes of the files finished for the current phone
// plus the position in the current file, bytesTotal the sizes of all files of the send. At most 15
// updates a second reach the main thread per file; the first and the one that reaches the file's end
// always do. An update never moves the card backwards, never reopens a finished card, and a job's update
// never shows on another phone's card.
//
// A job that has been accepted counts as busy from that moment, before its first phase is published.
// The job holds the controller weakly: once the controller is gone it finishes without reporting.
// Main thread only, apart from what the bridges' callbacks say.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <exception>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchCore/KeyVault.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/SendTransfer.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "FernLatchMenu/Services/FileSendControl.h"
#include "FernLatchMenu/Services/NotificationSink.h"

namespace fernlatch::menu {

class PeerSync;

class SendController : public QObject, public FileSendControl {
public:
    static inline const std::string keyFailedMessage =
        "This " + std::string(words::computer) + "'s key couldn't be loaded.";
    // The texts of a file send that did not arrive, shared by the popover's sends and the outbox's.
    // A send whose local file went away before it could be read: "<file name> is no longer there."
    static std::string fileGoneMessage(const std::filesystem::path& file);
    // "Couldn't reach A and B. Check that they're on the same Wi-Fi."
    static std::string unreachedMessage(const std::vector<std::string>& names);

    // Why one file's send to a phone failed, and the sentence that says so. A file no longer there is
    // named whatever the engine's error was (it may have gone while the phone was being reached); a
    // phone's refusal follows; any other failure is the phone's being out of reach.
    struct Failure {
        enum class Kind { fileGone, declined, removed, unreached };
        Kind kind = Kind::unreached;
        std::string message;
        std::optional<SendError> refusal;  // the phone's decline or removal, for peer sync
    };
    static Failure failureOf(std::exception_ptr error, const std::filesystem::path& file, const std::string& name);

    // `keys` is where this computer's static key lives (AppState::keyVault()); the sender's journal is
    // kept beside it. Everything given must outlive the controller.
    SendController(const KeyVault& keys, PeerSync& peerSync, NotificationSink& notifier);

    // Starts a job; false, with nothing changed, while busy or when either list is empty. A key that
    // cannot be loaded ends the send at once as failed (and still returns true).
    bool send(std::vector<std::filesystem::path> files, std::vector<PeerRecord> phones) override;
    // Asks the running job to stop; the phase turns idle when it has.
    void cancel() override;
    // A job is starting or running, or the phase shows a send in progress.
    bool isBusy() const;

    // For the outbox watcher, once per batch: true when the batch may show its progress in the phase
    // (nothing busy), which it then does until endMirroring().
    bool mirrorStart();
    bool mirroring() const { return mirroring_; }
    // Shows a file of the mirrored batch as running (while mirroring) and returns the progress sink for
    // its send; its updates apply while mirroring lasts, from any phase but a later point of the same
    // phone's card.
    std::shared_ptr<SendProgress> mirrorProgress(std::string peerName, Progress atStart);
    // The mirrored batch's last phase (done or failed); ends mirroring. Nothing happens when not mirroring.
    void endMirroring(Phase last);

private:
    struct Job;
    friend struct Job;

    void finishJob(const Job& job);

    const KeyVault& keys_;
    PeerSync& peerSync_;
    NotificationSink& notifier_;
    // Shared with the running job and the engine's cancel check.
    const std::shared_ptr<std::atomic<bool>> cancelFlag_ = std::make_shared<std::atomic<bool>>(false);
    bool jobRunning_ = false;
    bool mirroring_ = false;
};

// The engine's progress calls for one file, turned into card updates: at most one every 1/15 second,
// the first and the one that reaches the end of the file always; a wake shows at once. `update` gets
// whether the phone is being woken and the card's numbers, on the engine's thread.
class SendProgressBridge : public SendProgress {
public:
    using Emit = std::function<void(bool waking, const SendController::Progress& progress)>;
    // Seconds on a clock that never goes back.
    using Uptime = std::function<double()>;

    static constexpr double minimumSpacing = 1.0 / 15.0;

    // `base`: the bytes of this phone's files finished before this one; `atStart`: the card as the file
    // starts.
    SendProgressBridge(std::int64_t base, SendController::Progress atStart, Emit update, Uptime uptime = systemUptime);

    void onWaking() override;
    void onProgress(std::int64_t bytesSent, std::int64_t totalBytes) override;

    static double systemUptime();

private:
    const std::int64_t base_;
    const SendController::Progress atStart_;
    const Emit emit_;
    const Uptime uptime_;
    std::mutex lock_;
    std::optional<double> lastEmit_;  // under lock_
};

}  // namespace fernlatch::menu
