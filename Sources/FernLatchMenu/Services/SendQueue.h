// The one way a file send starts, and the one writer of the popover's send card (FileSendControl.h): the
// popover's sends, their retries and the share helper's batches all wait here and run one at a time, in
// the order they came, each as one SendJob (SendJob.h says what happens to each phone and file). The queue
// serves any caller and knows none: each is an Owner that says what its finished job means (PopoverSends,
// OutboxWatcher).
//
//     SendQueue queue(appState, peerSync);
//     queue.enqueue({copy}, {pixel, tablet}, this, *this);    // the owner says what it means
//     queue.cancel();                                         // stops the job the card shows
//     queue.acknowledge();                                    // the user is done with a finished card
//
// The card shows the running job, whoever queued it: its files' starts and progress and the names of the
// files under way as they happen, then the last phase its owner gives for its outcome, which stays until
// the next job's first file starts or the user acknowledges it. A job that waits is not shown but counted:
// sendsWaiting is the number of jobs behind the running one. Each file that reached a phone is told to the
// job's owner. A job whose owner is gone by its turn is dropped; one whose owner goes while it runs ends
// without telling anyone, and its card turns idle.
//
// Progress counts one phone's share: bytesDone is the sizes of the files finished for the current phone
// plus the position in the current file, bytesTotal the sizes of all files of the job. An update never
// moves the card backwards, never reopens a finished card, and a job's update never shows on another
// phone's card. Phones are named as AppState::displayName names them when their job starts.
//
// Main thread only. Once the queue is gone its running job finishes without reporting.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/FileSendControl.h"
#include "FernLatchMenu/Services/SendJob.h"

namespace fernlatch::menu {

class PeerSync;

class SendQueue : public QObject, public FileSendControl, private SendJob::Listener {
public:
    // What a finished job means to whoever queued it. Main thread.
    class Owner {
    public:
        virtual ~Owner() = default;
        // The phone holds `bytes` of the file.
        virtual void fileSent(const std::filesystem::path& file, std::int64_t bytes, const PeerRecord& phone) = 0;
        // The job ended with `outcome`; the result is what the card shows of it.
        virtual Phase finished(const SendJob::Outcome& outcome) = 0;
    };

    // Everything given must outlive the queue.
    SendQueue(AppState& appState, PeerSync& peerSync);
    ~SendQueue() override;

    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // Queues a job sending every file to every phone in order; both lists must hold something. `owner`
    // is told what came of it for as long as `context` lives.
    void enqueue(std::vector<std::filesystem::path> files, std::vector<PeerRecord> phones, QObject* context,
                 Owner& owner);

    void cancel() override;
    void acknowledge() override;
    // A job runs or waits, or the card shows a send in progress.
    bool isBusy() const override;

private:
    struct Job {
        std::vector<std::filesystem::path> files;
        std::vector<PeerRecord> phones;
        QPointer<QObject> context;
        Owner* owner = nullptr;
        std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    };

    // Starts the first waiting job whose owner is still there, unless a job runs, and publishes how many
    // wait.
    void startNext();
    // The running job's owner, null once it has gone.
    Owner* owner() const;

    void fileStarting(const std::string& name, const Progress& atStart,
                      const std::vector<std::string>& underWay) override;
    void progressed(const std::string& name, bool waking, const Progress& progress,
                    const std::vector<std::string>& underWay) override;
    void fileSent(const std::filesystem::path& file, std::int64_t bytes, const PeerRecord& phone) override;
    void finished(const SendJob::Outcome& outcome) override;

    AppState& appState_;
    PeerSync& peerSync_;
    std::optional<Job> running_;
    std::deque<Job> waiting_;
};

}  // namespace fernlatch::menu
