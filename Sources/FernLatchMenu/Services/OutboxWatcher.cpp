#include "FernLatchMenu/Services/OutboxWatcher.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "DesktopPlatform/NamedSignalBridge.h"
#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/Services/SendTexts.h"
#include "Platform/Log.h"
#include "Platform/NamedSignal.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;

namespace {

const platform::Logger logger("outbox");

// False when the folder is still there.
bool deleteFolder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return !fs::exists(folder, ignored);
}

}  // namespace

// One batch while its job runs.
struct OutboxWatcher::Batch {
    fs::path folder;
    std::vector<ShareOutbox::StagedFile> staged;
    std::vector<fs::path> files;  // the copies of `staged`, as the job sends them
    std::vector<PeerRecord> targets;
};

OutboxWatcher::OutboxWatcher(Settings settings, AppState& appState, NotificationSink& notifier, SendQueue& queue)
    : settings_(std::move(settings)), appState_(appState), notifier_(notifier), queue_(queue) {}

OutboxWatcher::~OutboxWatcher() = default;

void OutboxWatcher::start() {
    if (settings_.appGroup) {
        logger.info("outbox container: " + ShareOutbox::outboxRoot(*settings_.appGroup).string());
    } else {
        logger.error("outbox container unavailable \u2014 FERNLATCH_APP_GROUP_DIR is set but empty");
    }
    try {
        signal_ = std::make_unique<platform::NamedSignalBridge>(std::string(ShareOutbox::pendingNotification), this);
        connect(signal_.get(), &platform::NamedSignalBridge::posted, this, [this] { drain(); });
    } catch (const platform::NamedSignalError& error) {
        // The timer still finds every batch, only later.
        logger.error(std::string("share-pending signal unavailable: ") + error.what());
    }
    drain();
    timer_.setInterval(settings_.interval);
    connect(&timer_, &QTimer::timeout, this, [this] { drain(); });
    timer_.start();
}

void OutboxWatcher::drain() {
    if (draining_) return;
    if (!settings_.appGroup) {
        logger.error("no outbox container \u2014 FERNLATCH_APP_GROUP_DIR is set but empty");
        return;
    }
    const std::vector<fs::path> ready = ShareOutbox::readyBatches(ShareOutbox::outboxRoot(*settings_.appGroup));
    // Batches gone from the outbox are forgotten; those still there were handled and stay out.
    std::erase_if(taken_, [&](const fs::path& batch) { return std::ranges::find(ready, batch) == ready.end(); });
    pending_.clear();
    for (const fs::path& batch : ready) {
        if (taken_.insert(batch).second) pending_.push_back(batch);
    }
    if (pending_.empty()) return;
    draining_ = true;
    processNext();
}

void OutboxWatcher::processNext() {
    while (!pending_.empty()) {
        auto batch = std::make_unique<Batch>();
        batch->folder = pending_.front();
        pending_.pop_front();
        if (begin(*batch)) {
            batch_ = std::move(batch);
            queue_.enqueue(batch_->files, batch_->targets, this, *this);
            return;
        }
        forget(batch->folder);
    }
    draining_ = false;
}

bool OutboxWatcher::begin(Batch& batch) {
    std::optional<ShareOutbox::Manifest> manifest = ShareOutbox::readManifest(batch.folder);
    if (!manifest) {
        logger.error("unreadable manifest; dropping batch");
        return false;
    }
    batch.staged = ShareOutbox::stagedFiles(batch.folder, *manifest);
    if (batch.staged.empty()) return false;
    for (const ShareOutbox::StagedFile& file : batch.staged) batch.files.push_back(file.copy);

    appState_.reloadPeers();
    if (!manifest->targetPubkeys || manifest->targetPubkeys->empty()) {
        if (auto phone = appState_.selectedPeer()) batch.targets.push_back(*phone);
    } else {
        for (const std::string& key : *manifest->targetPubkeys) {
            if (auto phone = appState_.peerWithKey(key)) batch.targets.push_back(*phone);
        }
    }
    if (batch.targets.empty()) {
        notifier_.message(std::string(sendTexts::notSentTitle), std::string(sendTexts::noPhoneMatched));
        return false;
    }
    return true;
}

void OutboxWatcher::fileSent(const fs::path& file, std::int64_t bytes, const PeerRecord& phone) {
    const auto staged = std::ranges::find(batch_->staged, file, &ShareOutbox::StagedFile::copy);
    if (staged == batch_->staged.end() || !staged->source) return;
    std::error_code error;
    if (!fs::is_regular_file(*staged->source, error)) return;  // moved or deleted since it was shared
    appState_.recordFile(FileLog::Direction::sent, *staged->source, bytes, appState_.displayName(phone),
                         phone.peer_pubkey);
}

SendQueue::Phase OutboxWatcher::finished(const SendJob::Outcome& outcome) {
    SendQueue::Phase last = report(*batch_, outcome);
    forget(batch_->folder);
    batch_.reset();
    processNext();
    return last;
}

SendQueue::Phase OutboxWatcher::report(const Batch& batch, const SendJob::Outcome& outcome) {
    using End = SendJob::PhoneOutcome::End;
    using Phase = SendQueue::Phase;
    const auto failed = [&](const std::string& message, const std::string& name) {
        return outcome.cancelled ? Phase::idle() : Phase::failed(message, name);
    };
    if (outcome.keyFailed) {
        notifier_.message(std::string(sendTexts::notSentTitle), outcome.lastFailure->message);
        return failed(outcome.lastFailure->message, outcome.lastFailure->name);
    }
    std::vector<std::string> skipped;
    std::vector<sendTexts::PhoneCount> results;
    bool everyFile = true;
    for (std::size_t i = 0; i < batch.targets.size(); ++i) {
        // The job comes to the phones in order; those after a cancel got nothing.
        const SendJob::PhoneOutcome* part = i < outcome.phones.size() ? &outcome.phones[i] : nullptr;
        const std::string name = part != nullptr ? part->name : appState_.displayName(batch.targets[i]);
        if (part != nullptr && part->end == End::otherKey) {
            skipped.push_back(name);
            everyFile = false;
            continue;
        }
        const int sent = part != nullptr ? part->filesSent : 0;
        results.push_back({name, sent});
        everyFile = everyFile && sent == static_cast<int>(batch.files.size());
    }
    if (results.empty()) {
        const std::string body = sendTexts::pairAgain(skipped);
        notifier_.message(std::string(sendTexts::notSentTitle), body);
        return failed(body, skipped.front());
    }
    std::string title = sendTexts::batchSummary(batch.files, results);
    if (!skipped.empty()) title += ". " + sendTexts::pairAgain(skipped);
    notifier_.message(title, "");
    if (!everyFile) return failed(outcome.lastFailure ? outcome.lastFailure->message : title, results.front().host);
    std::string hosts;
    for (const sendTexts::PhoneCount& result : results) hosts += (hosts.empty() ? "" : ", ") + result.host;
    return Phase::done(outcome.filesSent, outcome.bytesSent, outcome.seconds, hosts);
}

void OutboxWatcher::forget(const fs::path& batch) {
    // A folder that stays is kept out of later drains; a new batch may take the name of one that went.
    if (deleteFolder(batch)) taken_.erase(batch);
}

}  // namespace fernlatch::menu
