/*
 * Runs one send job at a time and acts as its listener, turning the job's callbacks into the
 * published `phase`. Each file that reaches a phone is recorded in the app state. When the job
 * finishes, every unreached phone gets a notification whose action retries the files it missed.
 * The outbox watcher can borrow the same phase between mirrorStart() and endMirroring(), but only
 * while no job or mirrored batch is busy.
 */
#include "FernLatchMenu/Services/SendController.h"

#include <utility>

#include "FernLatchMenu/Models/Date.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/SendTexts.h"
#include "FernLatchMenu/Services/WeakRef.h"
#include "Platform/Uuid.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using End = SendJob::PhoneOutcome::End;

SendController::SendController(AppState& appState, PeerSync& peerSync, NotificationSink& notifier)
    : appState_(appState), peerSync_(peerSync), notifier_(notifier) {}

bool SendController::isBusy() const {
    // jobRunning_ covers the gap between acceptance and the job's first phase; the phase's own
    // busy state covers a mirrored batch.
    return jobRunning_ || phase.value().busy();
}

bool SendController::send(std::vector<fs::path> files, std::vector<PeerRecord> phones) {
    if (isBusy() || phones.empty() || files.empty()) return false;
    *cancelFlag_ = false;
    std::vector<std::string> names;
    for (const PeerRecord& phone : phones) names.push_back(appState_.displayName(phone));
    startedAt = std::chrono::steady_clock::now();
    jobRunning_ = true;
    SendJob::start(
        {.files = std::move(files), .phones = std::move(phones), .names = std::move(names), .cancel = cancelFlag_},
        appState_.identity(), peerSync_, this, *this);
    return true;
}

void SendController::cancel() {
    *cancelFlag_ = true;
}

void SendController::fileStarting(const std::string& name, const Progress& atStart) {
    phase = Phase::running(name, atStart);
}

void SendController::progressed(const std::string& name, bool waking, const Progress& progress) {
    const Phase& now = phase.value();
    // Stale updates are dropped: one arriving after the card ended, one for another phone's card,
    // or one going backwards (card at 500 bytes, update at 400).
    if (!now.busy() || now.peerName != name || now.progress.bytesDone > progress.bytesDone) return;
    phase = waking ? Phase::waking(name, progress) : Phase::running(name, progress);
}

void SendController::fileSent(const fs::path& file, std::int64_t bytes, const PeerRecord& phone) {
    // Each file gets a fresh id and today's date, so the same file sent to two phones makes two
    // entries.
    appState_.recordFile({.id = platform::randomUuidString(),
                          .path = file,
                          .bytes = bytes,
                          .date = currentDate(),
                          .direction = FileLog::Direction::sent,
                          .peerName = appState_.displayName(phone),
                          .peerPubkey = phone.peer_pubkey});
}

SendController::Phase SendController::lastPhase(const SendJob::Outcome& outcome) {
    // The checks run in order and the first that holds wins. With one phone unreached and another
    // refused, the card fails with the unreached text, naming the first unreached phone.
    if (outcome.cancelled) return Phase::idle();
    if (outcome.keyFailed) return Phase::failed(outcome.lastFailure->message, outcome.lastFailure->name);
    if (const auto names = outcome.names(End::unreached); !names.empty()) {
        return Phase::failed(sendTexts::unreached(names), names.front());
    }
    if (const auto names = outcome.names(End::otherKey); !names.empty()) {
        return Phase::failed(sendTexts::pairAgain(names), names.front());
    }
    if (outcome.lastGone) return Phase::failed(outcome.lastGone->message, outcome.lastGone->name);
    // A refusal only fails the job when nothing was sent at all; three files sent plus one refusal
    // still ends done.
    if (outcome.filesSent == 0 && outcome.lastRefusal) {
        return Phase::failed(outcome.lastRefusal->message, outcome.lastRefusal->name);
    }
    const std::size_t count = outcome.phones.size();
    // One phone shows its name; three show "3 phones".
    const std::string peerName = count == 1 ? outcome.phones.front().name : std::to_string(count) + " phones";
    return Phase::done(outcome.filesSent, outcome.bytesSent, outcome.seconds, peerName);
}

void SendController::finished(const SendJob::Outcome& outcome) {
    // Cleared before the phase is set, so a retry started from a notification is not refused by
    // the controller's own flag.
    jobRunning_ = false;
    phase = lastPhase(outcome);
    if (outcome.cancelled) return;
    for (const SendJob::PhoneOutcome& part : outcome.phones) {
        if (part.end != End::unreached) continue;
        // The WeakRef makes the action a no-op once the controller is gone. The retry sends only
        // this phone's missing files, and a refused retry tells the user a send is still running.
        notifier_.sendFailed(part.name, [controller = WeakRef(this), phone = part.phone, files = part.missing] {
            auto* live = controller.value();
            if (live != nullptr && !live->send(files, {phone})) {
                live->notifier_.message(std::string(sendTexts::stillSendingTitle),
                                        std::string(sendTexts::stillSendingBody));
            }
        });
    }
}

bool SendController::mirrorStart() {
    if (isBusy()) return false;
    // jobRunning_ stays false, so only the phase the batch publishes makes the controller busy.
    mirroring_ = true;
    startedAt = std::chrono::steady_clock::now();
    return true;
}

void SendController::mirrorFileStarting(const std::string& name, const Progress& atStart) {
    if (mirroring_) fileStarting(name, atStart);
}

void SendController::mirrorProgressed(const std::string& name, bool waking, const Progress& progress) {
    if (mirroring_) progressed(name, waking, progress);
}

void SendController::endMirroring(Phase last) {
    // Outside mirroring the call is ignored, so a late end cannot overwrite the phase of the
    // controller's own job.
    if (!mirroring_) return;
    phase = std::move(last);
    mirroring_ = false;
}

}  // namespace fernlatch::menu
