// The one way a file send starts, and the one owner of the popover's send card (FileSendControl.h): the
// popover's sends, their retries and the share helper's batches all wait here and run one at a time, in
// the order they came, each as one SendJob (SendJob.h says what happens to each phone and file).
//
//     SendQueue queue(appState, peerSync, notifier);
//     queue.send({photo}, {pixel});                           // the popover's: PopoverSends says what it means
//     queue.enqueue({copy}, {pixel, tablet}, this, *this);    // anyone else's: the owner says what it means
//     queue.cancel();                                         // stops the job the card shows
//
// The card shows the running job, whoever queued it: its files' starts and progress as they happen, then
// the last phase its owner gives for its outcome, which stays until the next job's first file starts (a
// job that waits is not shown: it simply runs next). Each file that reached a phone is told to the job's
// owner. A job whose owner is gone by its turn is dropped; one whose owner goes while it runs ends without
// telling anyone, and its card turns idle.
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
#include "FernLatchMenu/Services/FileSender.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/SendJob.h"

namespace fernlatch::menu {

class PeerSync;
class PopoverSends;

class SendQueue : public QObject, public FileSender, private SendJob::Listener {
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
    SendQueue(AppState& appState, PeerSync& peerSync, NotificationSink& notifier);
    ~SendQueue() override;

    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // Queues a job sending every file to every phone in order; both lists must hold something. `owner`
    // is told what came of it for as long as `context` lives.
    void enqueue(std::vector<std::filesystem::path> files, std::vector<PeerRecord> phones, QObject* context,
                 Owner& owner);

    // A send from the popover or its retry, queued for PopoverSends; false, with nothing queued, when
    // either list is empty.
    bool send(std::vector<std::filesystem::path> files, std::vector<PeerRecord> phones) override;
    void cancel() override;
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

    // Starts the first waiting job whose owner is still there, unless a job runs.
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
    const std::unique_ptr<PopoverSends> popover_;
    std::optional<Job> running_;
    std::deque<Job> waiting_;
};

}  // namespace fernlatch::menu
