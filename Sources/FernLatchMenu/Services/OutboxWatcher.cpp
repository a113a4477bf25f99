#include "FernLatchMenu/Services/OutboxWatcher.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "DesktopPlatform/NamedSignalBridge.h"
#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/Models/Date.h"
#include "FernLatchMenu/Services/SendTexts.h"
#include "Platform/Log.h"
#include "Platform/NamedSignal.h"
#include "Platform/Uuid.h"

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
    QPointer<SendController> controller;  // the mirror, held from the batch's start to its end
    bool mirroring = false;
};

OutboxWatcher::OutboxWatcher(Settings settings, AppState& appState, PeerSync& peerSync, NotificationSink& notifier,
                             SendController* progress)
    : settings_(std::move(settings)), appState_(appState), peerSync_(peerSync), notifier_(notifier),
      progress_(progress) {}

OutboxWatcher::~OutboxWatcher() = default;

void OutboxWatcher::start() {
    if (settings_.appGroup) {
        logger.info("outbox container: " + ShareOutbox::outboxRoot(*settings_.appGroup).string());
    } else {
        logger.error("outbox container unavailable \u2014 app-group entitlement missing?");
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
        logger.error("no App Group container \u2014 check app-group entitlement");
        return;
    }
    const std::vector<fs::path> ready = ShareOutbox::readyBatches(ShareOutbox::outboxRoot(*settings_.appGroup));
    // Batches gone from the outbox are forgotten; those still there were handled and stay out.
    std::erase_if(taken_, [&](const fs::path& batch) { return std::ranges::find(ready, batch) == ready.end(); });
    queue_.clear();
    for (const fs::path& batch : ready) {
        if (taken_.insert(batch).second) queue_.push_back(batch);
    }
    if (queue_.empty()) return;
    draining_ = true;
    processNext();
}

void OutboxWatcher::processNext() {
    while (!queue_.empty()) {
        auto batch = std::make_unique<Batch>();
        batch->folder = queue_.front();
        queue_.pop_front();
        if (begin(*batch)) {
            batch_ = std::move(batch);
            std::vector<std::string> names;
            for (const PeerRecord& phone : batch_->targets) names.push_back(appState_.displayName(phone));
            SendJob::start(
                {.files = batch_->files, .phones = batch_->targets, .names = std::move(names), .cancel = nullptr},
                appState_.identity(), peerSync_, this, *this);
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
    batch.controller = progress_;
    batch.mirroring = batch.controller && batch.controller->mirrorStart();
    return true;
}

void OutboxWatcher::fileStarting(const std::string& name, const SendJob::Progress& atStart) {
    if (batch_->mirroring && batch_->controller) batch_->controller->mirrorFileStarting(name, atStart);
}

void OutboxWatcher::progressed(const std::string& name, bool waking, const SendJob::Progress& progress) {
    if (batch_->mirroring && batch_->controller) batch_->controller->mirrorProgressed(name, waking, progress);
}

void OutboxWatcher::fileSent(const fs::path& file, std::int64_t bytes, const PeerRecord& phone) {
    const auto staged = std::ranges::find(batch_->staged, file, &ShareOutbox::StagedFile::copy);
    if (staged == batch_->staged.end() || !staged->source) return;
    std::error_code error;
    if (!fs::is_regular_file(*staged->source, error)) return;  // moved or deleted since it was shared
    appState_.recordFile({.id = platform::randomUuidString(),
                          .path = *staged->source,
                          .bytes = bytes,
                          .date = currentDate(),
                          .direction = FileLog::Direction::sent,
                          .peerName = appState_.displayName(phone),
                          .peerPubkey = phone.peer_pubkey});
}

void OutboxWatcher::finished(const SendJob::Outcome& outcome) {
    report(*batch_, outcome);
    forget(batch_->folder);
    batch_.reset();
    processNext();
}

void OutboxWatcher::report(const Batch& batch, const SendJob::Outcome& outcome) {
    using End = SendJob::PhoneOutcome::End;
    const bool mirrored = batch.mirroring && batch.controller && batch.controller->mirroring();
    const auto endFailed = [&](const std::string& message, const std::string& name) {
        if (mirrored) batch.controller->endMirroring(SendController::Phase::failed(message, name));
    };
    if (outcome.keyFailed) {
        notifier_.message(std::string(sendTexts::notSentTitle), outcome.lastFailure->message);
        return endFailed(outcome.lastFailure->message, outcome.lastFailure->name);
    }
    const std::vector<std::string> skipped = outcome.names(End::otherKey);
    std::vector<sendTexts::PhoneCount> results;
    bool everyFile = skipped.empty();
    for (const SendJob::PhoneOutcome& part : outcome.phones) {
        if (part.end == End::otherKey) continue;
        results.push_back({part.name, part.filesSent});
        everyFile = everyFile && part.filesSent == static_cast<int>(batch.files.size());
    }
    if (results.empty()) {
        const std::string body = sendTexts::pairAgain(skipped);
        notifier_.message(std::string(sendTexts::notSentTitle), body);
        return endFailed(body, outcome.phones.front().name);
    }
    std::string title = sendTexts::batchSummary(batch.files, results);
    if (!skipped.empty()) title += ". " + sendTexts::pairAgain(skipped);
    notifier_.message(title, "");
    if (!everyFile) return endFailed(outcome.lastFailure ? outcome.lastFailure->message : title, results.front().host);
    if (!mirrored) return;
    std::string hosts;
    for (const sendTexts::PhoneCount& result : results) hosts += (hosts.empty() ? "" : ", ") + result.host;
    batch.controller->endMirroring(
        SendController::Phase::done(outcome.filesSent, outcome.bytesSent, outcome.seconds, hosts));
}

void OutboxWatcher::forget(const fs::path& batch) {
    // A folder that stays is kept out of later drains; a new batch may take the name of one that went.
    if (deleteFolder(batch)) taken_.erase(batch);
}

}  // namespace fernlatch::menu
