// One send of files to phones, the job the send queue (SendQueue.h) runs for the popover and for the
// share helper's batches alike: it loads this computer's key, then, phone after phone, sends the files
// through the engine's file sender and tells its listener what happened; what a caller makes of the
// outcome (a card, a notification, a retry) is the caller's.
//
// To one phone, the files go as one batch of the engine (FernLatchCore/SendBatch.h): up to filesInFlight
// at once on connections of their own, offered in their order, entered in and cleared from the send
// journal together. The files of a share batch its helper is still handing over
// (ShareOutbox::stillComing) are waited for: those there go as one batch, then the next that came, so the
// first file is on its way while the others are copied; the card counts one still coming at the size the
// helper planned. Phones go one after the other, as before: the card shows one phone at a time, a phone
// that refuses stops only its own part, and this computer's link, which all phones share, is already kept
// busy by one phone's files.
//
//     SendJob::start({.files = files, .phones = phones, .names = names, .cancel = flag},
//                    appState.identity(), peerSync, this, *this);   // this: a QObject and a Listener
//
// The rules, whichever caller: a phone paired with another key of this computer gets nothing (otherKey).
// A phone that declines or removed this computer gets no more files, and peer sync hears of it (it tells
// the user, and forgets a phone that removed this computer). A file that is no longer there when its send
// fails is skipped for that phone, which goes on with the next file: not the phone's fault, and nothing a
// retry could mend. Any other failure counts as the phone's being out of reach: it gets no more files
// (each further try would only wait for it again) and the files it is missing are in the outcome. A key
// that cannot be loaded ends the job before any phone (keyFailed). Cancel stops the job before the next
// chunk of the file under way; the phone keeps the part it received, so the next send of the same file
// resumes.
//
// The job runs on the core runtime. The listener's calls are queued to the main thread on `context` and
// dropped once the context is gone; at most 15 progress updates a second reach it per phone, the first, a
// wake and the one that reaches the end of the phone's files always. The identity must outlive the job.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/SendBatch.h"
#include "FernLatchCore/SendTransfer.h"
#include "FernLatchMenu/Services/FileSendControl.h"
#include "FernLatchMenu/Services/LocalIdentity.h"

namespace fernlatch::menu {

class PeerSync;

class SendJob {
public:
    using Progress = FileSendControl::Progress;

    // A sentence for the user and the phone it is about.
    struct Failure {
        std::string message;
        std::string name;
    };

    // How one phone's part of the job ended.
    struct PhoneOutcome {
        enum class End { complete, otherKey, refused, unreached };

        PeerRecord phone;
        std::string name;
        End end = End::complete;
        int filesSent = 0;
        std::vector<std::filesystem::path> missing;  // unreached: the files it did not take, in order
    };

    struct Outcome {
        bool keyFailed = false;
        bool cancelled = false;
        std::vector<PhoneOutcome> phones;  // those the job came to, in order
        int filesSent = 0;
        std::int64_t bytesSent = 0;
        double seconds = 0;
        std::optional<Failure> lastRefusal;  // a decline or removal
        std::optional<Failure> lastGone;     // a file no longer there
        // Any of these, a phone out of reach, or the key that could not be loaded (named after the first phone).
        std::optional<Failure> lastFailure;

        std::vector<std::string> names(PhoneOutcome::End end) const;
    };

    // Main thread.
    class Listener {
    public:
        virtual ~Listener() = default;
        // The send to the phone named `name` starts, at the card's point `atStart`.
        virtual void fileStarting(const std::string& name, const Progress& atStart,
                                  const std::vector<std::string>& filesUnderWay) = 0;
        virtual void progressed(const std::string& name, bool waking, const Progress& progress,
                                const std::vector<std::string>& filesUnderWay) = 0;
        // The phone holds `bytes` of the file.
        virtual void fileSent(const std::filesystem::path& file, std::int64_t bytes, const PeerRecord& phone) = 0;
        virtual void finished(const Outcome& outcome) = 0;
    };

    // Files under way to one phone at once, at most.
    static constexpr std::size_t filesInFlight = kFilesInFlight;

    struct Request {
        std::vector<std::filesystem::path> files;
        std::vector<PeerRecord> phones;
        std::vector<std::string> names;  // the phones' display names, in the same order
        // Set to stop the job.
        std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    };

    static void start(Request request, const LocalIdentity& identity, PeerSync& peerSync, QObject* context,
                      Listener& listener);

    // The sizes of the files (0 for one that cannot be read), read once before a job.
    static std::vector<std::int64_t> sizes(const std::vector<std::filesystem::path>& files);
};

// The engine's progress calls for one phone's files, several under way at once, turned into card updates:
// bytesDone counts the files finished plus the positions of those under way, fileIndex is the first file
// not finished yet, and the names of the files under way come along. At most one update every 1/15 second
// passes; the first, a wake and the one that reaches the end of the phone's files always do. Any thread.
class SendProgressBridge {
public:
    // `first`: the update starts the phone's card; `waking`: the phone is being woken.
    using Emit = std::function<void(bool first, bool waking, const SendJob::Progress& progress,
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

    static double systemUptime();

private:
    // Under lock_: the card now.
    SendJob::Progress progressLocked() const;
    std::vector<std::string> namesLocked() const;
    void emitLocked(bool always, bool waking, std::unique_lock<std::mutex>& guard);

    const int fileCount_;
    const std::int64_t bytesTotal_;
    const Emit emit_;
    const Uptime uptime_;
    std::mutex lock_;
    std::map<std::size_t, std::pair<std::string, std::int64_t>> underWay_;  // name and position, under lock_
    std::int64_t ended_ = 0;                                                // bytes of ended files, under lock_
    int endedCount_ = 0;                                                    // under lock_
    std::optional<double> lastEmit_;                                        // under lock_
};

}  // namespace fernlatch::menu
