#include "FernLatchMenu/Services/OutboxWatcher.h"

#include <algorithm>
#include <numeric>
#include <system_error>
#include <utility>

#include "DesktopPlatform/NamedSignalBridge.h"
#include "DesktopPlatform/RunOnCore.h"
#include "FernLatchCore/InFlightJournal.h"
#include "FernLatchCore/NoiseXX.h"
#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "Platform/Base64.h"
#include "Platform/Log.h"
#include "Platform/NamedSignal.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;

namespace {

const platform::Logger logger("outbox");

constexpr char notSentTitle[] = "Not sent";

std::string joined(const std::vector<std::string>& texts, const std::string& separator) {
    std::string result;
    for (const std::string& text : texts) result += (result.empty() ? "" : separator) + text;
    return result;
}

// False when the folder is still there.
bool deleteFolder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return !fs::exists(folder, ignored);
}

}  // namespace

// One batch while it is handled; the position says which phone and file come next.
struct OutboxWatcher::Batch {
    fs::path folder;
    std::vector<fs::path> files;
    std::vector<std::int64_t> sizes;
    std::int64_t total = 0;
    std::chrono::steady_clock::time_point start;
    std::optional<platform::X25519PrivateKey> key;
    std::string ownKey;
    std::vector<PeerRecord> targets;
    QPointer<SendController> controller;  // the mirror, held from the batch's start to its end
    bool mirroring = false;

    std::vector<PhoneResult> results;
    std::vector<std::string> skipped;  // display names of phones paired with another key of this computer
    std::int64_t bytesSent = 0;
    std::optional<std::string> lastFailure;

    std::size_t phoneIndex = 0;
    bool phoneStarted = false;
    std::size_t fileIndex = 0;
    std::string name;       // the current phone's display name
    int ok = 0;             // files sent to the current phone
    std::int64_t base = 0;  // sizes of the files sent to the current phone
};

std::string OutboxWatcher::summary(const std::vector<fs::path>& files, const std::vector<PhoneResult>& results) {
    const int n = static_cast<int>(files.size());
    const std::string count = std::to_string(n);
    if (results.size() == 1) {
        const PhoneResult& only = results.front();
        if (only.ok != n) {
            return "Sent " + std::to_string(only.ok) + " of " + count + " files to " + only.host +
                   ". Share the rest again.";
        }
        return "Sent " + (n == 1 ? files.front().filename().string() : count + " files") + " to " + only.host;
    }
    const std::string noun = n == 1 ? "file" : "files";
    std::vector<std::string> hosts;
    std::vector<std::string> items;
    bool everyFile = true;
    for (const PhoneResult& result : results) {
        hosts.push_back(result.host);
        items.push_back(result.host + " " + std::to_string(result.ok) + " of " + count);
        everyFile = everyFile && result.ok == n;
    }
    if (everyFile) return "Sent " + count + " " + noun + " to " + joined(hosts, ", ");
    return "Shared " + count + " " + noun + ": " + joined(items, ", ");
}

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
            sendNext();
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
    batch.files = ShareOutbox::stagedFiles(batch.folder, *manifest);
    if (batch.files.empty()) return false;

    appState_.reloadPeers();
    if (!manifest->targetPubkeys || manifest->targetPubkeys->empty()) {
        if (auto phone = appState_.selectedPeer()) batch.targets.push_back(*phone);
    } else {
        for (const std::string& key : *manifest->targetPubkeys) {
            if (auto phone = appState_.peerWithKey(key)) batch.targets.push_back(*phone);
        }
    }
    if (batch.targets.empty()) {
        notifier_.message(notSentTitle, "No paired phone matched. Pair a phone, then share again.");
        return false;
    }
    try {
        batch.key = appState_.keyVault().loadOrCreate();
    } catch (const std::exception&) {
        notifier_.message(notSentTitle, SendController::keyFailedMessage);
        return false;
    }
    batch.ownKey = platform::base64Encode(batch.key->publicKey().raw());

    batch.controller = progress_;
    batch.mirroring = batch.controller && batch.controller->mirrorStart();
    for (const fs::path& file : batch.files) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        batch.sizes.push_back(error ? 0 : static_cast<std::int64_t>(size));
        batch.total += batch.sizes.back();
    }
    batch.start = std::chrono::steady_clock::now();
    return true;
}

void OutboxWatcher::sendNext() {
    Batch& batch = *batch_;
    while (batch.phoneIndex < batch.targets.size()) {
        const PeerRecord& phone = batch.targets[batch.phoneIndex];
        if (!batch.phoneStarted) {
            if (!phone.self_pubkey.empty() && phone.self_pubkey != batch.ownKey) {
                batch.skipped.push_back(appState_.displayName(phone));
                ++batch.phoneIndex;
                continue;
            }
            batch.phoneStarted = true;
            batch.name = appState_.displayName(phone);
            batch.ok = 0;
            batch.base = 0;
            batch.fileIndex = 0;
        }
        if (batch.fileIndex < batch.files.size()) {
            std::shared_ptr<SendProgress> sink;
            if (batch.mirroring && batch.controller) {
                const SendController::Progress atStart{static_cast<int>(batch.fileIndex) + 1,
                                                       static_cast<int>(batch.files.size()), batch.base, batch.total};
                sink = batch.controller->mirrorProgress(batch.name, atStart);
            }
            platform::runOnCore(
                this,
                sendOneFile(batch.files[batch.fileIndex], phone, *batch.key,
                            InFlightJournal(appState_.keyVault().directoryURL() / InFlightJournal::defaultFileName),
                            Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()), SendTimings(), {},
                            std::move(sink)),
                [this](SentFile sent) { fileSent(sent); }, [this](std::exception_ptr failure) { fileFailed(failure); });
            return;
        }
        batch.results.push_back({appState_.displayName(phone), batch.ok});
        batch.phoneStarted = false;
        ++batch.phoneIndex;
    }
    report(batch);
    finishBatch();
}

void OutboxWatcher::fileSent(const SentFile& sent) {
    Batch& batch = *batch_;
    batch.base += batch.sizes[batch.fileIndex];
    batch.bytesSent += sent.bytesSent;
    ++batch.ok;
    ++batch.fileIndex;
    sendNext();
}

void OutboxWatcher::fileFailed(std::exception_ptr failure) {
    Batch& batch = *batch_;
    const PeerRecord& phone = batch.targets[batch.phoneIndex];
    logger.error("send failed \u2192 " + phone.peer_hostname + ": <private>");
    batch.lastFailure = SendController::failureOf(failure, batch.files[batch.fileIndex], batch.name).message;
    bool handled = false;
    try {
        std::rethrow_exception(failure);
    } catch (const SendError& error) {
        handled = peerSync_.noteSendError(error, phone);
    } catch (const std::exception&) {
    }
    batch.fileIndex = handled ? batch.files.size() : batch.fileIndex + 1;
    sendNext();
}

void OutboxWatcher::report(Batch& batch) {
    const bool mirrored = batch.mirroring && batch.controller && batch.controller->mirroring();
    if (batch.results.empty()) {
        const std::string body = "Pair " + joined(batch.skipped, ", ") + " again to send to it.";
        notifier_.message(notSentTitle, body);
        if (mirrored) {
            batch.controller->endMirroring(
                SendController::Phase::failed(body, appState_.displayName(batch.targets.front())));
        }
        return;
    }
    std::string title = summary(batch.files, batch.results);
    if (!batch.skipped.empty()) title += ". Pair " + joined(batch.skipped, ", ") + " again to send to it.";
    notifier_.message(title, "");
    if (!mirrored) return;
    const int sent = std::accumulate(batch.results.begin(), batch.results.end(), 0,
                                     [](int sum, const PhoneResult& result) { return sum + result.ok; });
    if (static_cast<std::size_t>(sent) == batch.files.size() * batch.targets.size()) {
        std::vector<std::string> hosts;
        for (const PhoneResult& result : batch.results) hosts.push_back(result.host);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - batch.start).count();
        batch.controller->endMirroring(
            SendController::Phase::done(sent, batch.bytesSent, seconds, joined(hosts, ", ")));
    } else {
        batch.controller->endMirroring(
            SendController::Phase::failed(batch.lastFailure.value_or(title), batch.results.front().host));
    }
}

void OutboxWatcher::finishBatch() {
    forget(batch_->folder);
    batch_.reset();
    processNext();
}

void OutboxWatcher::forget(const fs::path& batch) {
    // A folder that stays is kept out of later drains; a new batch may take the name of one that went.
    if (deleteFolder(batch)) taken_.erase(batch);
}

}  // namespace fernlatch::menu
