// The popover's send card, as the popover's views see it: a published phase that the Files tab draws as a
// drop zone, a progress card (sending, waking the phone, or waiting for a share's files), a done card, a
// card that tells what a cancelled send sent, or a failure card, the names of the files under way, how
// many sends are counted beside the one shown, and the calls that stop the send shown, send again what a
// failed one did not deliver and put an ended card away.
// The send queue fills it, and shows every file send on it, the share helper's too; it names no engine
// type (the popover model queues its sends through FileSender.h).
//
//     Subscription card = sends.phase().subscribe([](const FileSendControl::Phase& phase) { ... });
//     sends.cancel();                 // the phase changes once the job shown has stopped
//     sends.retry();                  // Try Again: the failed send's missing files go again
//     sends.acknowledge();            // Done, OK: an ended card turns idle
//
// One writer: the card's values are published read-only, and only an implementation (the send queue)
// assigns them; views and the popover model read them and call the verbs. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FernLatchMenu/Models/Observable.h"

namespace fernlatch::menu {

class FileSendControl {
public:
    // The numbers of a progress card.
    struct Progress {
        int fileIndex = 0;  // 1 for the first file of the send
        int fileCount = 0;
        std::int64_t bytesDone = 0;
        std::int64_t bytesTotal = 0;

        bool operator==(const Progress&) const = default;
    };

    struct Phase {
        // waiting: the send has nothing under way and waits for the next file its share's helper copies.
        // canceled: the user cancelled the send.
        enum class Case { waking, running, waiting, done, canceled, failed, idle };

        Case kind = Case::idle;
        std::string peerName;         // waking, running, waiting, done, canceled, failed
        Progress progress;            // waking, running, waiting
        bool earlier = false;         // waking, running, waiting: the rest of a send an earlier run left
        int filesSent = 0;            // done
        std::int64_t totalBytes = 0;  // done
        double durationSeconds = 0;   // done
        std::string message;          // canceled, failed: the sentence for the user
        bool retryable = false;       // failed: Try Again would send what did not go

        static Phase waking(std::string peerName, Progress progress) {
            Phase phase;
            phase.kind = Case::waking;
            phase.peerName = std::move(peerName);
            phase.progress = progress;
            return phase;
        }
        static Phase running(std::string peerName, Progress progress) {
            Phase phase = waking(std::move(peerName), progress);
            phase.kind = Case::running;
            return phase;
        }
        static Phase waiting(std::string peerName, Progress progress) {
            Phase phase = waking(std::move(peerName), progress);
            phase.kind = Case::waiting;
            return phase;
        }
        static Phase done(int filesSent, std::int64_t totalBytes, double durationSeconds, std::string peerName) {
            Phase phase;
            phase.kind = Case::done;
            phase.peerName = std::move(peerName);
            phase.filesSent = filesSent;
            phase.totalBytes = totalBytes;
            phase.durationSeconds = durationSeconds;
            return phase;
        }
        static Phase canceled(std::string message, std::string peerName) {
            Phase phase = failed(std::move(message), std::move(peerName));
            phase.kind = Case::canceled;
            return phase;
        }
        static Phase failed(std::string message, std::string peerName, bool retryable = false) {
            Phase phase;
            phase.kind = Case::failed;
            phase.peerName = std::move(peerName);
            phase.message = std::move(message);
            phase.retryable = retryable;
            return phase;
        }
        static Phase idle() { return {}; }

        // Waking, running or waiting: a send is in progress.
        bool busy() const { return kind == Case::waking || kind == Case::running || kind == Case::waiting; }
        // Done, canceled or failed: the card tells how a send ended until the user is done with it.
        bool ended() const { return kind == Case::done || kind == Case::canceled || kind == Case::failed; }

        bool operator==(const Phase&) const = default;
    };

    virtual ~FileSendControl() = default;

    const Published<Phase>& phase() const { return phase_; }
    // While a send is in progress, the names of its files on their way to the phone shown, in order; else
    // empty. Set before the phase it goes with.
    const Published<std::vector<std::string>>& filesUnderWay() const { return filesUnderWay_; }
    // The sends not ended beside the one shown: queued behind it, going to other phones, waiting for files.
    const Published<int>& sendsWaiting() const { return sendsWaiting_; }
    // When the send shown started.
    std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }

    // Asks the send shown to stop; the phase changes when it has, to canceled with what it sent.
    virtual void cancel() = 0;
    // Try Again on a failed card that offers it: the card turns idle and what the failed send did not
    // deliver is sent again, as a send of its own. Nothing otherwise.
    virtual void retry() = 0;
    // The user is done with an ended card: a done, canceled or failed phase turns idle; a send in progress
    // and the drop zone stay as they are.
    virtual void acknowledge() = 0;
    // A send runs or waits (the updater waits for it).
    virtual bool isBusy() const = 0;

protected:
    Published<Phase> phase_;
    Published<std::vector<std::string>> filesUnderWay_;
    Published<int> sendsWaiting_{0};
    std::chrono::steady_clock::time_point startedAt_ = std::chrono::steady_clock::now();
};

}  // namespace fernlatch::menu
