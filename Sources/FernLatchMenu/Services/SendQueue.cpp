#include "FernLatchMenu/Services/SendQueue.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/SendTexts.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;

// One job while it runs: its listener, its cancel, and what its card shows.
class SendQueue::Job : public QObject, public SendJob::Listener {
public:
    Job(SendQueue& queue, QObject* context, Owner& owner, bool rest)
        : earlier(rest), queue_(queue), context_(context), owner_(&owner) {
        // A job nobody hears of any more is not worth its phone's time.
        connect(context, &QObject::destroyed, this, [this] { cancel->cancel(); });
    }

    // The owner while it lives.
    Owner* owner() const { return context_.isNull() ? nullptr : owner_; }

    const bool earlier;  // the card says the job is the rest of an earlier send
    bool canceledByCard = false;
    const std::shared_ptr<SendCancel> cancel = std::make_shared<SendCancel>();
    std::future<void> ended;     // ready once the job has ended on the core runtime
    std::optional<Phase> phase;  // what the card shows of it, once it showed anything
    std::vector<std::string> underWay;
    std::chrono::steady_clock::time_point startedAt;  // when its current phone's part started

private:
    void progressed(const std::string& name, bool first, SendJob::Activity activity, const Progress& progress,
                    const std::vector<std::string>& filesUnderWay) override {
        queue_.progressed(*this, name, first, activity, progress, filesUnderWay);
    }
    void fileSent(const fs::path& file, std::int64_t bytes, const PeerRecord& phone) override {
        if (Owner* told = owner()) told->fileSent(file, bytes, phone);
    }
    void finished(const SendJob::Outcome& outcome) override { queue_.finished(*this, outcome); }

    SendQueue& queue_;
    QPointer<QObject> context_;
    Owner* owner_;
};

SendQueue::SendQueue(AppState& appState, PeerSync& peerSync, SendTimings timings)
    : appState_(appState), peerSync_(peerSync), timings_(timings) {
    if (auto* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &SendQueue::quit);
    }
}

SendQueue::~SendQueue() {
    for (const auto& job : jobs_) job->cancel->cancel();
}

void SendQueue::enqueue(Send send, QObject* context, Owner& owner) {
    auto& job = *jobs_.emplace_back(std::make_unique<Job>(*this, context, owner, send.earlier));
    std::vector<std::string> names;
    for (const PeerRecord& phone : send.phones) names.push_back(appState_.displayName(phone));
    job.ended = SendJob::start({.files = std::move(send.files),
                                .phones = std::move(send.phones),
                                .names = std::move(names),
                                .cancel = job.cancel,
                                .lanes = lanes_,
                                .timings = timings_,
                                .keep = std::move(send.keep)},
                               appState_.identity(), peerSync_, &job, job);
    countWaiting();
}

void SendQueue::quit() {
    for (const auto& job : jobs_) job->cancel->cancel(quitGrace);
    // A moment for the ends that came within the grace to be noted.
    constexpr std::chrono::seconds noting{1};
    const auto giveUp = std::chrono::steady_clock::now() + quitGrace + noting;
    for (const auto& job : jobs_) job->ended.wait_until(giveUp);
}

void SendQueue::cancel() {
    Job* target = shown_ != nullptr ? shown_ : jobs_.empty() ? nullptr : jobs_.front().get();
    if (target == nullptr) return;
    target->canceledByCard = true;
    target->cancel->cancel();
}

void SendQueue::retry() {
    if (phase_.value().kind != Phase::Case::failed || !retry_) return;
    const std::function<void()> again = std::move(retry_);
    showPhase(Phase::idle());
    again();
}

void SendQueue::acknowledge() {
    if (phase_.value().ended()) showPhase(Phase::idle());
}

void SendQueue::showPhase(Phase phase, std::function<void()> retry) {
    retry_ = std::move(retry);
    phase.retryable = static_cast<bool>(retry_);
    phase_ = std::move(phase);
}

bool SendQueue::isBusy() const {
    return !jobs_.empty() || phase_.value().busy();
}

void SendQueue::progressed(Job& job, const std::string& name, bool first, SendJob::Activity activity,
                           const Progress& progress, const std::vector<std::string>& underWay) {
    const std::optional<Phase>& now = job.phase;
    if (!first && now && now->peerName == name && now->progress.bytesDone > progress.bytesDone) return;
    Phase next = activity == Phase::Case::waking    ? Phase::waking(name, progress)
                 : activity == Phase::Case::waiting ? Phase::waiting(name, progress)
                                                    : Phase::running(name, progress);
    next.earlier = job.earlier;
    if (first) job.startedAt = std::chrono::steady_clock::now();
    job.phase = std::move(next);
    job.underWay = underWay;
    showCard(job);
}

void SendQueue::finished(Job& job, const SendJob::Outcome& outcome) {
    // Every file the job sent was told to its owner before its end: the recent files list them all now.
    appState_.tellRecordedFiles();
    // The job still counts while its owner hears of it, so that what the owner queues now is counted after it.
    Owner* told = job.owner();
    std::optional<Phase> last = told != nullptr ? told->finished(outcome) : Phase::idle();
    std::function<void()> again;
    if (last && last->kind == Phase::Case::failed) again = told->retry(outcome);
    if (outcome.cancelled && job.canceledByCard && job.phase && told != nullptr) {
        const std::string& name = job.phase->peerName;
        const auto part = std::ranges::find(outcome.phones, name, &SendJob::PhoneOutcome::name);
        last = Phase::canceled(sendTexts::canceled(part != outcome.phones.end() ? part->filesSent : 0,
                                                   job.phase->progress.fileCount, name),
                               name);
    }
    const bool shown = shown_ == &job || shown_ == nullptr;
    const auto found = std::ranges::find(jobs_, &job, &std::unique_ptr<Job>::get);
    // The job's own call is under way: it goes once that has returned.
    found->release()->deleteLater();
    jobs_.erase(found);
    if (shown) {
        shown_ = nullptr;
        // A failure or a cancel stays for the user to read; any other end gives the card to a send still going.
        const Phase::Case end = last.value_or(phase_.value()).kind;
        const bool stays = end == Phase::Case::failed || end == Phase::Case::canceled;
        if (Job* next = stays ? nullptr : chosenForCard()) {
            show(*next);
            return;
        }
        filesUnderWay_ = std::vector<std::string>();
        if (last) showPhase(std::move(*last), std::move(again));
    }
    countWaiting();
}

SendQueue::Job* SendQueue::chosenForCard() const {
    const auto showing = [](const std::unique_ptr<Job>& job) { return job->phase.has_value(); };
    const auto sending = [](const std::unique_ptr<Job>& job) {
        return job->phase && job->phase->kind != Phase::Case::waiting;
    };
    auto chosen = std::ranges::find_if(jobs_, sending);
    if (chosen == jobs_.end()) chosen = std::ranges::find_if(jobs_, showing);
    return chosen != jobs_.end() ? chosen->get() : nullptr;
}

void SendQueue::showCard(const Job& updated) {
    Job* chosen = chosenForCard();
    // Another job's update leaves the card to the job it shows.
    if (chosen != nullptr && (chosen != shown_ || shown_ == &updated)) show(*chosen);
}

void SendQueue::show(Job& job) {
    shown_ = &job;
    countWaiting();
    startedAt_ = job.startedAt;
    filesUnderWay_ = job.underWay;
    showPhase(*job.phase);
}

void SendQueue::countWaiting() {
    const auto waiting = static_cast<int>(jobs_.size()) - (shown_ != nullptr ? 1 : 0);
    // Every assignment redraws the card: only a change is published.
    if (waiting != sendsWaiting_.value()) sendsWaiting_ = waiting;
}

}  // namespace fernlatch::menu
