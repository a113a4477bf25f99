// One send of files to phones, the job the send queue (SendQueue.h) runs for the popover and for the
// share helper's batches alike: it loads this computer's key, then, phone after phone and file after file,
// connects (waking a phone that sleeps), sends through the engine's file sender and tells its listener
// what happened; what a caller makes of the outcome (a card, a notification, a retry) is the caller's.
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
// dropped once the context is gone; at most 15 progress updates a second reach it per file, the first and
// the one that reaches the file's end always. The identity must outlive the job.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchCore/PeerRecord.h"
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
        std::vector<std::filesystem::path> missing;  // unreached: the file that failed and those after it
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
        // A file's send to the phone named `name` starts, at the card's point `atStart`.
        virtual void fileStarting(const std::string& name, const Progress& atStart) = 0;
        virtual void progressed(const std::string& name, bool waking, const Progress& progress) = 0;
        // The phone holds `bytes` of the file.
        virtual void fileSent(const std::filesystem::path& file, std::int64_t bytes, const PeerRecord& phone) = 0;
        virtual void finished(const Outcome& outcome) = 0;
    };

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

// The engine's progress calls for one file, turned into card updates: at most one every 1/15 second,
// the first and the one that reaches the end of the file always; a wake shows at once. `update` gets
// whether the phone is being woken and the card's numbers, on the engine's thread.
class SendProgressBridge : public SendProgress {
public:
    using Emit = std::function<void(bool waking, const SendJob::Progress& progress)>;
    // Seconds on a clock that never goes back.
    using Uptime = std::function<double()>;

    static constexpr double minimumSpacing = 1.0 / 15.0;

    // `base`: the bytes of this phone's files finished before this one; `atStart`: the card as the file
    // starts.
    SendProgressBridge(std::int64_t base, SendJob::Progress atStart, Emit update, Uptime uptime = systemUptime);

    void onWaking() override;
    void onProgress(std::int64_t bytesSent, std::int64_t totalBytes) override;

    static double systemUptime();

private:
    const std::int64_t base_;
    const SendJob::Progress atStart_;
    const Emit emit_;
    const Uptime uptime_;
    std::mutex lock_;
    std::optional<double> lastEmit_;  // under lock_
};

}  // namespace fernlatch::menu
