#include "FernLatchMenu/Services/SendQueue.h"

#include <algorithm>
#include <string>
#include <utility>

#include "FernLatchMenu/Services/PeerSync.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;

SendQueue::SendQueue(AppState& appState, PeerSync& peerSync) : appState_(appState), peerSync_(peerSync) {}

SendQueue::~SendQueue() = default;

void SendQueue::enqueue(std::vector<fs::path> files, std::vector<PeerRecord> phones, QObject* context, Owner& owner) {
    waiting_.push_back({.files = std::move(files), .phones = std::move(phones), .context = context, .owner = &owner});
    startNext();
}

void SendQueue::cancel() {
    if (running_) *running_->cancel = true;
}

void SendQueue::acknowledge() {
    if (phase_.value().ended()) phase_ = Phase::idle();
}

bool SendQueue::isBusy() const {
    return running_ || !waiting_.empty() || phase_.value().busy();
}

void SendQueue::startNext() {
    if (!running_) {
        while (!waiting_.empty() && waiting_.front().context.isNull()) waiting_.pop_front();
        if (!waiting_.empty()) {
            running_ = std::move(waiting_.front());
            waiting_.pop_front();
            std::vector<std::string> names;
            for (const PeerRecord& phone : running_->phones) names.push_back(appState_.displayName(phone));
            startedAt_ = std::chrono::steady_clock::now();
            SendJob::start({.files = running_->files,
                            .phones = running_->phones,
                            .names = std::move(names),
                            .cancel = running_->cancel},
                           appState_.identity(), peerSync_, this, *this);
        }
    }
    // Every assignment redraws the card: only a change is published.
    const auto waiting =
        static_cast<int>(std::ranges::count_if(waiting_, [](const Job& job) { return !job.context.isNull(); }));
    if (waiting != sendsWaiting_.value()) sendsWaiting_ = waiting;
}

SendQueue::Owner* SendQueue::owner() const {
    return running_ && !running_->context.isNull() ? running_->owner : nullptr;
}

void SendQueue::fileStarting(const std::string& name, const Progress& atStart,
                             const std::vector<std::string>& underWay) {
    filesUnderWay_ = underWay;
    phase_ = Phase::running(name, atStart);
}

void SendQueue::progressed(const std::string& name, bool waking, const Progress& progress,
                           const std::vector<std::string>& underWay) {
    const Phase& now = phase_.value();
    if (!now.busy() || now.peerName != name || now.progress.bytesDone > progress.bytesDone) return;
    filesUnderWay_ = underWay;
    phase_ = waking ? Phase::waking(name, progress) : Phase::running(name, progress);
}

void SendQueue::fileSent(const fs::path& file, std::int64_t bytes, const PeerRecord& phone) {
    if (Owner* told = owner()) told->fileSent(file, bytes, phone);
}

void SendQueue::finished(const SendJob::Outcome& outcome) {
    // The job still counts as running while its owner hears of it, so that what the owner queues now waits.
    Owner* told = owner();
    Phase last = told != nullptr ? told->finished(outcome) : Phase::idle();
    running_.reset();
    filesUnderWay_ = std::vector<std::string>();
    phase_ = std::move(last);
    startNext();
}

}  // namespace fernlatch::menu
