#include "FernLatchMenu/Services/OutboxWatcher.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

#include "DesktopPlatform/NamedSignalBridge.h"
#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/Services/SendTexts.h"
#include "Platform/Log.h"
#include "Platform/NamedSignal.h"
#include "Platform/StagingFolder.h"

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

// Adds a later job's outcome of the same batch to what the earlier ones gave.
void addOutcome(SendJob::Outcome& total, const SendJob::Outcome& part) {
    total.keyFailed = total.keyFailed || part.keyFailed;
    total.cancelled = total.cancelled || part.cancelled;
    total.phones.insert(total.phones.end(), part.phones.begin(), part.phones.end());
    total.filesSent += part.filesSent;
    total.bytesSent += part.bytesSent;
    total.seconds += part.seconds;
    if (part.lastRefusal) total.lastRefusal = part.lastRefusal;
    if (part.lastGone) total.lastGone = part.lastGone;
    if (part.lastFailure) total.lastFailure = part.lastFailure;
}

}  // namespace

// One batch while its jobs run.
struct OutboxWatcher::Batch {
    // One job: phones that miss the same files of the batch.
    struct Part {
        std::vector<fs::path> files;
        std::vector<PeerRecord> phones;
    };

    fs::path folder;
    bool open = false;  // the share helper was handing its files over when the batch began
    std::vector<ShareOutbox::StagedFile> staged;
    std::vector<fs::path> files;  // the copies of `staged`
    std::vector<PeerRecord> targets;
    std::vector<int> sentBefore;  // for each target, the files an earlier run sent it
    bool recorded = false;        // each file is noted in the batch's sent record as it reaches a phone
    bool stopped = false;         // an open batch whose helper stopped before it handed every file over
    std::deque<Part> parts;       // the jobs still to queue, in the targets' order
    SendJob::Outcome outcome;     // the ended jobs' outcomes together
};

void OutboxWatcher::removeAbandoned(const fs::path& outbox, std::chrono::system_clock::time_point now) {
    ShareOutbox::removeAbandoned(outbox, now);
}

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
            if (queuePart()) return;
            // An earlier run sent every phone everything, and ended before the summary.
            report(*batch_);
            batch = std::move(batch_);
        }
        forget(batch->folder);
    }
    draining_ = false;
}

bool OutboxWatcher::queuePart() {
    if (batch_->parts.empty()) return false;
    Batch::Part part = std::move(batch_->parts.front());
    batch_->parts.pop_front();
    queue_.enqueue(std::move(part.files), std::move(part.phones), this, *this);
    return true;
}

bool OutboxWatcher::begin(Batch& batch) {
    std::optional<ShareOutbox::BatchManifest> read = ShareOutbox::readBatch(batch.folder);
    if (!read) {
        logger.error("unreadable manifest; dropping batch");
        return false;
    }
    // An open batch is sent as its files come (SendJob waits for each); its manifest is the staging one.
    const ShareOutbox::Manifest* manifest = &read->manifest;
    batch.open = read->open;
    batch.staged = ShareOutbox::stagedFiles(batch.folder, *manifest, batch.open);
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
        notifier_.shareSummary({}, std::string(sendTexts::notSentTitle), std::string(sendTexts::noPhoneMatched));
        return false;
    }

    // What an earlier run sent is not sent again; phones that miss the same files share a job, so a batch
    // that no run cut off is one job, phones outer and files inner.
    batch.recorded = ShareOutbox::keepsSentRecord(*manifest);
    const auto sent =
        batch.recorded ? ShareOutbox::sentFiles(batch.folder) : std::map<std::string, std::vector<std::string>>();
    for (const PeerRecord& phone : batch.targets) {
        const auto noted = sent.find(phone.peer_pubkey);
        std::vector<fs::path> missing;
        for (const ShareOutbox::StagedFile& file :
             noted == sent.end() ? batch.staged : ShareOutbox::unsent(batch.staged, noted->second)) {
            missing.push_back(file.copy);
        }
        batch.sentBefore.push_back(static_cast<int>(batch.files.size() - missing.size()));
        if (missing.empty()) continue;
        const auto part = std::ranges::find(batch.parts, missing, &Batch::Part::files);
        if (part != batch.parts.end()) {
            part->phones.push_back(phone);
        } else {
            batch.parts.push_back({std::move(missing), {phone}});
        }
    }
    return true;
}

void OutboxWatcher::fileSent(const fs::path& file, std::int64_t bytes, const PeerRecord& phone) {
    if (batch_->recorded) ShareOutbox::recordSent(batch_->folder, phone.peer_pubkey, file.filename().string());
    const auto staged = std::ranges::find(batch_->staged, file, &ShareOutbox::StagedFile::copy);
    if (staged == batch_->staged.end() || !staged->source) return;
    std::error_code error;
    if (!fs::is_regular_file(*staged->source, error)) return;  // moved or deleted since it was shared
    appState_.recordFile(FileLog::Direction::sent, *staged->source, bytes, appState_.displayName(phone),
                         phone.peer_pubkey);
}

SendQueue::Phase OutboxWatcher::finished(const SendJob::Outcome& outcome) {
    addOutcome(batch_->outcome, outcome);
    // The card shows the batch on until the next job's first file.
    if (!outcome.cancelled && !outcome.keyFailed && queuePart()) return queue_.phase().value();
    SendQueue::Phase last = report(*batch_);
    forget(batch_->folder);
    batch_.reset();
    processNext();
    return last;
}

void OutboxWatcher::settle(Batch& batch) {
    if (!batch.open) return;
    const auto end = ShareOutbox::readBatch(batch.folder);
    // The send ended first (cancelled, its phones out of reach): the batch stays what the helper planned.
    if (end && end->open && platform::StagingFolder::isHeld(batch.folder)) return;
    if (end && !end->open && !end->manifest.failure) {
        // Handed over whole: the batch is the files its manifest lists, without those the helper could not
        // read (the share window told of them).
        std::erase_if(batch.files, [&](const fs::path& file) {
            return std::ranges::find(end->manifest.files, file.filename().string()) == end->manifest.files.end();
        });
        return;
    }
    // Cancelled in the share window, or its helper ended before it was done: the batch stays what the user
    // chose, of which only some was sent.
    batch.stopped = true;
    logger.error("the share helper stopped handing over batch " + batch.folder.filename().string() + ": " +
                 (end && end->manifest.failure ? *end->manifest.failure : std::string("ended")));
}

SendQueue::Phase OutboxWatcher::report(Batch& batch) {
    settle(batch);
    const SendJob::Outcome& outcome = batch.outcome;
    using End = SendJob::PhoneOutcome::End;
    using Phase = SendQueue::Phase;
    const auto failed = [&](const std::string& message, const std::string& name) {
        return outcome.cancelled ? Phase::idle() : Phase::failed(message, name);
    };
    std::string phones;  // what the summary is about
    for (const PeerRecord& phone : batch.targets) phones += (phones.empty() ? "" : " ") + phone.peer_pubkey;
    if (outcome.keyFailed) {
        notifier_.shareSummary(phones, std::string(sendTexts::notSentTitle), outcome.lastFailure->message);
        return failed(outcome.lastFailure->message, outcome.lastFailure->name);
    }
    if (batch.stopped && outcome.filesSent == 0 &&
        std::ranges::count(batch.sentBefore, 0) == std::ssize(batch.sentBefore)) {
        return Phase::idle();  // nothing went: the share window alone tells, as of a share that staged nothing
    }
    std::vector<std::string> skipped;
    std::vector<sendTexts::PhoneCount> results;
    bool everyFile = true;
    for (std::size_t i = 0; i < batch.targets.size(); ++i) {
        // A phone no job came to (after a cancel, or with nothing left to send) got what earlier runs sent.
        const auto came = std::ranges::find(outcome.phones, batch.targets[i].peer_pubkey,
                                            [](const SendJob::PhoneOutcome& part) { return part.phone.peer_pubkey; });
        const SendJob::PhoneOutcome* part = came != outcome.phones.end() ? &*came : nullptr;
        const std::string name = part != nullptr ? part->name : appState_.displayName(batch.targets[i]);
        if (part != nullptr && part->end == End::otherKey) {
            skipped.push_back(name);
            everyFile = false;
            continue;
        }
        const int sent = batch.sentBefore[i] + (part != nullptr ? part->filesSent : 0);
        results.push_back({name, sent});
        everyFile = everyFile && sent == static_cast<int>(batch.files.size());
    }
    if (results.empty()) {
        const std::string body = sendTexts::pairAgain(skipped);
        notifier_.shareSummary(phones, std::string(sendTexts::notSentTitle), body);
        return failed(body, skipped.front());
    }
    std::string title = sendTexts::batchSummary(batch.files, results);
    if (!skipped.empty()) title += ". " + sendTexts::pairAgain(skipped);
    notifier_.shareSummary(phones, title, batch.stopped ? std::string(sendTexts::shareStopped) : "");
    if (batch.stopped) return failed(std::string(sendTexts::shareStopped), results.front().host);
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
