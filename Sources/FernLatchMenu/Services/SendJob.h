// One send of files to phones, the job the send queue (SendQueue.h) runs for the popover and for the
// share helper's batches alike: it loads this computer's key, then, phone after phone, sends the files
// through the engine's batch sender and tells its listener what happened; what a caller makes of the
// outcome (a card, a notification, a retry) is the caller's.
//
// To one phone, the files go as one batch of the engine (FernLatchCore/SendBatch.h): up to kFilesInFlight
// sending at once on connections of their own, and the next starting while one waits for the phone's end,
// offered in their order, each as soon as it is ready. The files of a share batch come as its helper copies
// them (BatchFiles): the first is on its way while the others are copied, the card counts one still coming at
// the size the helper planned, and it says so while the job has nothing under way and waits for the next.
// Phones go one after the other: the card shows one phone at a time, a phone that refuses stops only its
// own part, and this computer's link, which all phones share, is already kept busy by one phone's files.
// Jobs to the same phone take their turns (the request's PhoneLanes); jobs to other phones go side by side.
//
//     SendJob::start({.files = files, .phones = phones, .names = names, .cancel = cancel, .lanes = lanes},
//                    appState.identity(), peerSync, this, *this);   // this: a QObject and a Listener
//
// The rules, whichever caller: a phone paired with another key of this computer gets nothing (otherKey). A
// phone that declines or removed this computer gets no more files, and peer sync hears of it (it tells the
// user, and forgets a phone that removed this computer). A file that is no longer there when its send fails,
// can no longer be read (a link in its place) or changed since it was offered, is skipped for that phone,
// which goes on with the next file: not the phone's fault, and nothing a retry could mend. A file whose disk
// does not answer within the request's read limit ends the job: no further file or phone would wait for that
// disk again (the card names the file, "Couldn't read … — its disk isn't answering"). Any other failure that
// the engine's batch gives up on (SendBatch.h offers a file again once while the phone takes others) counts as
// the phone's being out of reach: never reached, or stopped answering or reading within the request's limits
// once it answered a handshake of the job. It gets no more files (each further try would only wait for it
// again) and the files it is missing are in the outcome. A key that cannot be loaded ends the job before any
// phone (keyFailed). The request's cancel ends the job at once: the files under way end where they are (the
// phone keeps the part it received, so the next send of the same file resumes), and no further file starts.
//
// Each file that reached a phone is told to the listener and noted in the send's record on disk
// (BatchFiles::noteSent), on the workers, never on the engine's thread; a phone's part ends once its notes
// are written.
//
// The job runs on the core runtime. The listener's calls are queued to the main thread on `context` and
// dropped once the context is gone; at most 15 progress updates a second reach it per phone, the first, a
// wake, a change of waiting and the one that reaches the end of the phone's files always. The identity
// must outlive the job.
#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FernLatchCore/BatchFiles.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/SendBatch.h"
#include "FernLatchCore/SendCancel.h"
#include "FernLatchCore/SendTransfer.h"
#include "FernLatchMenu/Services/FileSendControl.h"
#include "FernLatchMenu/Services/LocalIdentity.h"

namespace fernlatch::menu {

class PeerSync;

class SendJob {
public:
    using Progress = FileSendControl::Progress;
    // What the card shows of a phone's part while it goes: running, waking or waiting.
    using Activity = FileSendControl::Phase::Case;

    // A sentence for the user and the phone it is about.
    struct Failure {
        std::string message;
        std::string name;
    };

    // How one phone's part of the job ended.
    struct PhoneOutcome {
        enum class End { complete, otherKey, refused, unreached, stoppedAnswering };

        PeerRecord phone;
        std::string name;
        End end = End::complete;
        int filesSent = 0;
        // unreached or stoppedAnswering: the files it did not take, in order
        std::vector<std::filesystem::path> missing;
    };

    struct Outcome {
        bool keyFailed = false;
        bool cancelled = false;
        std::vector<PhoneOutcome> phones;  // those the job came to, in order
        int filesSent = 0;
        std::int64_t bytesSent = 0;
        double seconds = 0;
        std::optional<Failure> lastRefusal;  // a decline or removal
        std::optional<Failure> lastGone;     // a file's own failure: gone, changed, or its disk not answering
        // Any of these, a phone out of reach, or the key that could not be loaded (named after the first phone).
        std::optional<Failure> lastFailure;

        std::vector<std::string> names(PhoneOutcome::End end) const;
    };

    // Main thread.
    class Listener {
    public:
        virtual ~Listener() = default;
        // The card of the send to the phone named `name`; `first` when that phone's part starts, at the
        // card's point `progress`.
        virtual void progressed(const std::string& name, bool first, Activity activity, const Progress& progress,
                                const std::vector<std::string>& filesUnderWay) = 0;
        // The phone holds `bytes` of the file.
        virtual void fileSent(const std::filesystem::path& file, std::int64_t bytes, const PeerRecord& phone) = 0;
        virtual void finished(const Outcome& outcome) = 0;
    };

    struct Request {
        std::shared_ptr<BatchFiles> files;
        std::vector<PeerRecord> phones;
        std::vector<std::string> names;  // the phones' display names, in the same order
        std::shared_ptr<SendCancel> cancel = std::make_shared<SendCancel>();
        // The turns of the jobs that send to the same phones; none: the job takes no turns.
        std::shared_ptr<PhoneLanes> lanes;
        SendTimings timings;
        // Run on the workers before the first phone (SendQueue::Send::keep); may be empty.
        std::function<void()> keep;
    };

    // Ready once the job has ended on the core runtime, every file it sent noted in the send's record.
    static std::future<void> start(Request request, const LocalIdentity& identity, PeerSync& peerSync, QObject* context,
                                   Listener& listener);
};

// The engine's progress calls for one phone's files, several under way at once, turned into card updates:
// bytesDone counts the files finished plus the positions of those under way, fileIndex is one more than the
// files finished, at most fileCount (a count, not a file's place: files finish out of order), and the names
// of the files under way come along. At most one update every 1/15 second passes; the first, a wake, a
// change of waiting and the one that reaches the end of the phone's files always do. Any thread.
class SendProgressBridge {
public:
    using Activity = SendJob::Activity;
    // `first`: the update starts the phone's card.
    using Emit = std::function<void(bool first, Activity activity, const SendJob::Progress& progress,
                                    const std::vector<std::string>& filesUnderWay)>;
    // Seconds on a clock that never goes back.
    using Uptime = std::function<double()>;

    static constexpr double minimumSpacing = 1.0 / 15.0;

    SendProgressBridge(int fileCount, std::int64_t bytesTotal, Emit update, Uptime uptime = systemUptime);

    void started(std::size_t file, const std::string& name);
    void waking(std::size_t file);
    // The file's position: how much of it the phone holds.
    void moved(std::size_t file, std::int64_t bytes);
    // The file is no longer under way; `bytes` of it count from now on (its size when the phone took it).
    void ended(std::size_t file, std::int64_t bytes);
    // The file goes again later: it is no longer under way, and none of it counts meanwhile.
    void putBack(std::size_t file);
    // Whether the phone's files wait for one still coming, with none under way.
    void waitingForFiles(bool waiting);

    static double systemUptime();

private:
    // Under lock_: the card now.
    SendJob::Progress progressLocked() const;
    std::vector<std::string> namesLocked() const;
    void emitLocked(bool always, Activity activity, std::unique_lock<std::mutex>& guard);

    const int fileCount_;
    const std::int64_t bytesTotal_;
    const Emit emit_;
    const Uptime uptime_;
    std::mutex lock_;
    std::map<std::size_t, std::pair<std::string, std::int64_t>> underWay_;  // name and position, under lock_
    std::int64_t ended_ = 0;                                                // bytes of ended files, under lock_
    int endedCount_ = 0;                                                    // under lock_
    bool waiting_ = false;                                                  // under lock_
    std::optional<double> lastEmit_;                                        // under lock_
};

}  // namespace fernlatch::menu
