// The one way a file send starts, and the one writer of the popover's send card (FileSendControl.h): the
// popover's sends, their retries and the share helper's batches all come here, each as one SendJob
// (SendJob.h says what happens to each phone and file), and each starts at once. Jobs to other phones go
// side by side and jobs to one phone take turns in the order they came (PhoneLanes, SendBatch.h), so that a
// phone that does not answer holds no other phone's send back, and a share whose helper still copies holds
// back no send to its phone that is ready. The queue serves any caller and knows none: each is an Owner
// that says what its finished job means (PopoverSends, OutboxWatcher).
//
//     SendQueue queue(appState, peerSync);
//     queue.enqueue({.files = files, .phones = {pixel, tablet}}, this, *this);   // the owner says what it means
//     queue.cancel();                                         // stops the job the card shows
//     queue.acknowledge();                                    // the user is done with a finished card
//
// The card shows one job: the oldest that is sending; while every job that has shown anything waits for
// its files (a share whose helper still copies them), the oldest of these, which says it waits. Its files'
// starts and progress and the names of the files under way show as they happen; at its end the card goes
// to the next job that has shown anything, or, when none has or the job failed, shows the last phase its
// owner gives for its outcome, which stays until another job's update shows or the user acknowledges it. A
// job that ends while another is shown is not shown: its owner tells the user in its own way. A failure
// offers Try Again when its owner has a way to send what did not go (Owner::retry). A job the card's Cancel
// stopped ends, whatever its owner says, in a card that tells how many of its files reached the phone it
// was sending to ("Canceled — 13 of 50 sent to Pixel"); like a failure, it is not given to a send still
// going (the popover puts it away after a while, PopoverModel.h). Every job that has not ended, but the one shown, is
// counted: sendsWaiting. Each file that reached a phone is told to the job's owner, and what the owners recorded of a
// job is in the recent files by the time its card ends (AppState::tellRecordedFiles). A job whose owner goes is
// cancelled and ends without telling anyone, and a card that showed it turns idle.
//
// Progress counts one phone's share: bytesDone is the sizes of the files finished for the current phone
// plus the position in the current file, bytesTotal the sizes of all files of the job. A job's update never
// moves its card backwards, and never reopens a finished card. Phones are named as AppState::displayName
// names them when their job starts. The limits of every wait on a phone are the queue's SendTimings.
//
// At the program's quit (the application's aboutToQuit, while the engine still runs) every job is cancelled,
// but the files whose Done is out get quitGrace to end: those the phone took meanwhile are noted in their
// send's record (SendJob.h), so the next start does not send them again, and the quit waits for that.
//
// Main thread only. Once the queue is gone its jobs are cancelled and finish without reporting.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "FernLatchCore/BatchFiles.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/SendBatch.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/FileSendControl.h"
#include "FernLatchMenu/Services/SendJob.h"

namespace fernlatch::menu {

class PeerSync;

class SendQueue : public QObject, public FileSendControl {
public:
    // What a finished job means to whoever queued it. Main thread.
    class Owner {
    public:
        virtual ~Owner() = default;
        // The phone holds `bytes` of the file.
        virtual void fileSent(const std::filesystem::path& file, std::int64_t bytes, const PeerRecord& phone) = 0;
        // The job ended with `outcome`; the result is what the card shows of it. None: the owner has no end
        // to show yet (another of its jobs still runs), and the card stays as it is or goes to a send still
        // going.
        virtual std::optional<Phase> finished(const SendJob::Outcome& outcome) = 0;
        // What Try Again on the card does after `outcome`, whose failure the card shows; none where trying
        // again cannot help. Asked right after finished().
        virtual std::function<void()> retry(const SendJob::Outcome&) { return {}; }
    };

    // One job: every file to every phone, in order; both lists must hold something.
    struct Send {
        std::shared_ptr<BatchFiles> files;
        std::vector<PeerRecord> phones;
        // The rest of a send that an earlier run of the program did not finish: the card says so.
        bool earlier = false;
        // A blocking step run on the workers before the first file: keeps the send on disk. May be empty.
        std::function<void()> keep;
    };

    // Everything given must outlive the queue.
    SendQueue(AppState& appState, PeerSync& peerSync, SendTimings timings = {});
    ~SendQueue() override;

    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // Starts the job; `owner` is told what came of it for as long as `context` lives.
    void enqueue(Send send, QObject* context, Owner& owner);

    void cancel() override;
    void retry() override;
    void acknowledge() override;
    // A job has not ended, or the card shows a send in progress.
    bool isBusy() const override;

    // The quit's cancel (above); returns once every job has ended, or quitGrace and a moment more have passed.
    void quit();
    static constexpr std::chrono::seconds quitGrace{2};

private:
    class Job;

    void progressed(Job& job, const std::string& name, bool first, SendJob::Activity activity, const Progress& progress,
                    const std::vector<std::string>& underWay);
    void finished(Job& job, const SendJob::Outcome& outcome);
    // The job the card is for: the oldest sending, else the oldest waiting for its files; none when no job
    // has shown anything yet.
    Job* chosenForCard() const;
    // After `updated` changed: shows the job the card is for, if any, and counts the others.
    void showCard(const Job& updated);
    void show(Job& job);
    void countWaiting();
    // Every phase the card shows goes through here: a Try Again belongs to the failure it came with.
    void showPhase(Phase phase, std::function<void()> retry = {});

    AppState& appState_;
    PeerSync& peerSync_;
    const SendTimings timings_;
    const std::shared_ptr<PhoneLanes> lanes_ = std::make_shared<PhoneLanes>();
    std::vector<std::unique_ptr<Job>> jobs_;  // those not ended, in the order they came
    Job* shown_ = nullptr;
    std::function<void()> retry_;  // what Try Again does for the failure the card shows
};

}  // namespace fernlatch::menu
