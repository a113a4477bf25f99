// The popover's file sends (FileSendControl.h): one job at a time, every file to every chosen phone,
// published as one phase that the Files tab shows as a progress, done or failure card. The outbox
// watcher shows its own sends through the same phase ("mirroring") while the popover has nothing of its
// own to show.
//
//     SendController sender(appState, peerSync, notifier);
//     Subscription card = sender.phase.subscribe([](const SendController::Phase& phase) { ... });
//     if (!sender.send({photo}, {pixel, tablet})) ...;    // refused: a send is running or starting
//     sender.cancel();
//
// A job is one SendJob (SendJob.h, which says what happens to each phone and file); the controller
// publishes each file's start and progress, and owns what a finished send does: each file that reached
// a phone enters the recent files, and each phone that could not be reached is told to the user with an
// action that sends it the files it is missing. The job ends as the first of these that holds says:
// cancelled ends idle without a report; a key that cannot be loaded ends failed ("This computer's key
// couldn't be loaded."); unreached phones end failed with "Couldn't reach …"; phones paired with another
// key of this computer with "Pair … again to send to it."; a file no longer there with "<file name> is no
// longer there."; a job in which no phone received anything, because every phone declined or removed this
// computer, with the last refusal ("<name> declined." / "<name> removed this computer."). Else it is done.
//
// Progress counts one phone's share: bytesDone is the sizes of the files finished for the current phone
// plus the position in the current file, bytesTotal the sizes of all files of the send. An update never
// moves the card backwards, never reopens a finished card, and a job's update never shows on another
// phone's card.
//
// A job that has been accepted counts as busy from that moment, before its first phase is published.
// Once the controller is gone its job finishes without reporting. Main thread only.
#pragma once

#include <QObject>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/FileSendControl.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/SendJob.h"

namespace fernlatch::menu {

class PeerSync;

class SendController : public QObject, public FileSendControl, private SendJob::Listener {
public:
    // Everything given must outlive the controller.
    SendController(AppState& appState, PeerSync& peerSync, NotificationSink& notifier);

    // Starts a job; false, with nothing changed, while busy or when either list is empty.
    bool send(std::vector<std::filesystem::path> files, std::vector<PeerRecord> phones) override;
    // Asks the running job to stop; the phase turns idle when it has.
    void cancel() override;
    // A job is starting or running, or the phase shows a send in progress.
    bool isBusy() const;

    // For the outbox watcher, once per batch: true when the batch may show its progress in the phase
    // (nothing busy), which it then does until endMirroring().
    bool mirrorStart();
    bool mirroring() const { return mirroring_; }
    // While mirroring: a file of the batch starts, or progresses (by the rules of the controller's own).
    void mirrorFileStarting(const std::string& name, const Progress& atStart);
    void mirrorProgressed(const std::string& name, bool waking, const Progress& progress);
    // The mirrored batch's last phase (done or failed); ends mirroring. Nothing happens when not mirroring.
    void endMirroring(Phase last);

private:
    void fileStarting(const std::string& name, const Progress& atStart) override;
    void progressed(const std::string& name, bool waking, const Progress& progress) override;
    void fileSent(const std::filesystem::path& file, std::int64_t bytes, const PeerRecord& phone) override;
    void finished(const SendJob::Outcome& outcome) override;
    // The phase that ends a job with this outcome.
    static Phase lastPhase(const SendJob::Outcome& outcome);

    AppState& appState_;
    PeerSync& peerSync_;
    NotificationSink& notifier_;
    // Shared with the running job and the engine's cancel check.
    const std::shared_ptr<std::atomic<bool>> cancelFlag_ = std::make_shared<std::atomic<bool>>(false);
    bool jobRunning_ = false;
    bool mirroring_ = false;
};

}  // namespace fernlatch::menu
