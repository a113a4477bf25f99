#include "FernLatchMenu/Services/OutboxWatcher.h"

#include <QPointer>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "DesktopPlatform/MainQueue.h"
#include "DesktopPlatform/NamedSignalBridge.h"
#include "FernLatchCore/BatchFiles.h"
#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/Services/SendTexts.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Folder.h"
#include "Platform/Log.h"
#include "Platform/NamedSignal.h"
#include "Platform/StagingFolder.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using Phase = SendQueue::Phase;
using Names = std::shared_ptr<const std::vector<std::string>>;

namespace {

const platform::Logger outboxLog("outbox");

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

// Settles the files of `part` (positions `indices` of `all`) as far as `all` has them settled.
void settleFrom(const BatchFiles& all, BatchFiles& part, const std::vector<std::size_t>& indices) {
    std::vector<bool> next;
    for (std::size_t k = part.settled(); k < indices.size(); ++k) {
        const BatchFiles::State state = all.state(indices[k]);
        if (state == BatchFiles::State::coming) break;
        next.push_back(state == BatchFiles::State::ready);
    }
    if (!next.empty()) part.settleNext(next);
}

}  // namespace

// A batch a look sees for the first time.
struct OutboxWatcher::Found {
    fs::path folder;
    std::shared_ptr<const platform::Folder> held;  // the folder, held open for as long as the batch is sent
    std::optional<ShareOutbox::BatchManifest> read;
    // Its files: regular files under plain names, and for an open batch every plain name planned.
    std::vector<ShareOutbox::StagedFile> staged;
    std::vector<bool> handedOver;  // an open batch's: its files from the first on, as far as the helper came
    std::map<std::string, std::vector<std::string>> sent;
};

// An open batch a look follows: where it stands in its planned names.
struct OutboxWatcher::Followed {
    std::shared_ptr<const platform::Folder> folder;
    Names names;
    std::size_t from = 0;  // the first file not settled yet
};

// How far the helper of an open batch has come since the last look.
struct OutboxWatcher::Progress {
    fs::path folder;
    std::size_t from = 0;
    std::vector<bool> handedOver;  // from `from` on
    HelperEnd end = HelperEnd::open;
    std::vector<bool> rest;        // once it ended: each file from `from` on, there to send or not
    std::set<std::string> listed;  // whole: the names its manifest lists
    // While it goes on: how much of the first file still coming it has copied so far, when it copies it.
    std::optional<std::uintmax_t> copying;
};

// What one look at the outbox found.
struct OutboxWatcher::Look {
    std::vector<fs::path> ready;
    std::vector<Found> found;
    std::vector<Progress> progress;
};

OutboxWatcher::Found OutboxWatcher::readNew(const fs::path& folder) {
    Found found{.folder = folder,
                .held = platform::Folder::open(folder),
                .read = {},
                .staged = {},
                .handedOver = {},
                .sent = {}};
    if (!found.held) return found;
    const platform::Folder& batch = *found.held;
    found.read = ShareOutbox::readBatch(batch);
    if (!found.read) return found;
    const ShareOutbox::Manifest& manifest = found.read->manifest;
    found.staged = ShareOutbox::stagedFiles(batch, manifest, found.read->open);
    if (found.read->open) {
        std::vector<std::string> names;
        for (const auto& file : found.staged) names.push_back(file.copy.filename().string());
        found.handedOver = ShareOutbox::handedOver(batch, names, 0);
    }
    if (ShareOutbox::keepsSentRecord(manifest)) found.sent = ShareOutbox::sentFiles(batch);
    return found;
}

OutboxWatcher::Progress OutboxWatcher::follow(const Followed& batch) {
    const platform::Folder& folder = *batch.folder;
    Progress progress;
    progress.folder = folder.path();
    progress.from = batch.from;
    const std::vector<std::string>& names = *batch.names;
    const auto regular = [&](const std::string& name) {
        struct stat status {};
        return folder.entry(name, status) && S_ISREG(status.st_mode);
    };
    struct stat status {};
    if (folder.entry(ShareOutbox::manifestName, status)) {
        const auto manifest = ShareOutbox::readManifest(folder);
        // Cancelled in the share window: the copies go, and nothing more of the batch is sent.
        progress.end = manifest && !manifest->failure ? HelperEnd::whole : HelperEnd::stopped;
        if (progress.end == HelperEnd::whole) progress.listed.insert(manifest->files.begin(), manifest->files.end());
        for (std::size_t i = batch.from; i < names.size(); ++i) {
            progress.rest.push_back(progress.listed.contains(names[i]) && regular(names[i]));
        }
    } else if (!platform::StagingFolder::isHeld(folder.path())) {
        // The helper ended mid-copy: what it handed over whole goes, the copy it had under way never does.
        progress.end = HelperEnd::stopped;
        for (std::size_t i = batch.from; i < names.size(); ++i) progress.rest.push_back(regular(names[i]));
    } else {
        progress.handedOver = ShareOutbox::handedOver(folder, names, batch.from);
        if (const std::size_t coming = batch.from + progress.handedOver.size(); coming < names.size()) {
            std::error_code ignored;
            const fs::path copy = folder.path() / ShareOutbox::incomingFolderName / names[coming];
            if (const std::uintmax_t size = fs::file_size(copy, ignored); !ignored) progress.copying = size;
        }
    }
    return progress;
}

OutboxWatcher::Look OutboxWatcher::lookAt(const fs::path& outbox, const std::set<fs::path>& known,
                                          const std::vector<Followed>& followed) {
    Look look;
    look.ready = ShareOutbox::readyBatches(outbox);
    for (const fs::path& folder : look.ready) {
        if (!known.contains(folder)) look.found.push_back(readNew(folder));
    }
    for (const Followed& batch : followed) look.progress.push_back(follow(batch));
    return look;
}

// One batch while its jobs run: the owner of each of them on the send queue.
class OutboxWatcher::Batch : public QObject, public SendQueue::Owner {
public:
    // One job: phones that miss the same files of the batch.
    struct Part {
        std::shared_ptr<BatchFiles> files;
        std::vector<std::size_t> indices;  // the files' positions in the batch
        std::vector<PeerRecord> phones;
    };

    Batch(OutboxWatcher& watcher, fs::path batchFolder) : folder(std::move(batchFolder)), watcher_(watcher) {}

    fs::path folder;
    bool open = false;  // the share helper was handing its files over when the batch began
    std::vector<ShareOutbox::StagedFile> staged;
    Names names;  // the copies' names, in order
    std::map<std::string, std::size_t> byName;
    std::shared_ptr<BatchFiles> files;  // every file of the batch, as the helper hands it over
    std::vector<PeerRecord> targets;
    std::vector<int> sentBefore;  // for each target, the files an earlier run sent it
    std::vector<Part> parts;
    int running = 0;  // jobs queued and not ended
    HelperEnd helperEnd = HelperEnd::open;
    std::set<std::string> listed;  // helperEnd whole: the names the helper's manifest lists
    // While the helper goes on: when it last moved anything, and how much it had copied of its copy then.
    std::chrono::steady_clock::time_point movedAt = std::chrono::steady_clock::now();
    std::optional<std::uintmax_t> copying;
    SendJob::Outcome outcome;  // the ended jobs' outcomes together

    // Takes what a look learnt of the helper: the files it handed over, and how it ended; a helper that has
    // moved nothing for `stillLimit` is waited for no more.
    void advance(const Progress& progress, std::chrono::milliseconds stillLimit) {
        const auto now = std::chrono::steady_clock::now();
        files->settleNext(progress.handedOver);
        if (progress.end != HelperEnd::open) {
            helperEnd = progress.end;
            listed = progress.listed;
            files->settleRest([&](std::size_t index) { return progress.rest[index - progress.from]; });
        } else if (!progress.handedOver.empty() || progress.copying != copying) {
            movedAt = now;
            copying = progress.copying;
        } else if (now - movedAt >= stillLimit) {
            outboxLog.error("the share helper has moved nothing of batch " + folder.filename().string() +
                            " for a while; the rest of it is not waited for");
            helperEnd = HelperEnd::stopped;
            files->settleRest([](std::size_t) { return false; });
        }
        for (Part& part : parts) {
            if (part.files != files) settleFrom(*files, *part.files, part.indices);
        }
    }

private:
    void fileSent(const fs::path& file, std::int64_t bytes, const PeerRecord& phone) override;
    std::optional<Phase> finished(const SendJob::Outcome& ended) override;

    OutboxWatcher& watcher_;
};

void OutboxWatcher::Batch::fileSent(const fs::path& file, std::int64_t bytes, const PeerRecord& phone) {
    const auto index = byName.find(file.filename().string());
    if (index == byName.end() || !staged[index->second].source) return;
    const fs::path& source = *staged[index->second].source;
    std::error_code error;
    if (!fs::is_regular_file(source, error)) return;  // moved or deleted since it was shared
    AppState& state = watcher_.appState_;
    state.recordFile(FileLog::Direction::sent, source, bytes, state.displayName(phone), phone.peer_pubkey);
}

std::optional<Phase> OutboxWatcher::Batch::finished(const SendJob::Outcome& ended) {
    addOutcome(outcome, ended);
    // The card shows the batch on while another of its jobs runs.
    if (--running > 0) return std::nullopt;
    Phase last = watcher_.report(*this);
    watcher_.end(*this);
    return last;
}

void OutboxWatcher::removeAbandoned(const fs::path& outbox, std::chrono::system_clock::time_point now) {
    ShareOutbox::removeAbandoned(outbox, now);
}

OutboxWatcher::OutboxWatcher(Settings settings, AppState& appState, NotificationSink& notifier, SendQueue& queue)
    : settings_(std::move(settings)), appState_(appState), notifier_(notifier), queue_(queue) {}

OutboxWatcher::~OutboxWatcher() = default;

void OutboxWatcher::start() {
    if (settings_.appGroup) {
        outboxLog.info("outbox container: " + ShareOutbox::outboxRoot(*settings_.appGroup).string());
    } else {
        outboxLog.error("outbox container unavailable \u2014 FERNLATCH_APP_GROUP_DIR is set but empty");
    }
    try {
        signal_ = std::make_unique<platform::NamedSignalBridge>(std::string(ShareOutbox::pendingNotification), this);
        connect(signal_.get(), &platform::NamedSignalBridge::posted, this, [this] { look(); });
    } catch (const platform::NamedSignalError& error) {
        // The timer still finds every batch, only later.
        outboxLog.error(std::string("share-pending signal unavailable: ") + error.what());
    }
    look();
    timer_.setInterval(settings_.interval);
    connect(&timer_, &QTimer::timeout, this, [this] { look(); });
    timer_.start();
}

void OutboxWatcher::look() {
    if (!settings_.appGroup) {
        outboxLog.error("no outbox container \u2014 FERNLATCH_APP_GROUP_DIR is set but empty");
        return;
    }
    if (looking_) {
        lookAgain_ = true;
        return;
    }
    looking_ = true;
    std::set<fs::path> known = taken_;
    std::vector<Followed> followed;
    for (const auto& [folder, batch] : batches_) {
        known.insert(folder);
        if (batch->open && batch->helperEnd == HelperEnd::open) {
            followed.push_back({batch->files->folder(), batch->names, batch->files->settled()});
        }
    }
    platform::CoreRuntime::workers().post([outbox = ShareOutbox::outboxRoot(*settings_.appGroup),
                                           known = std::move(known), followed = std::move(followed),
                                           self = QPointer(this)]() mutable {
        auto seen = std::make_shared<Look>(lookAt(outbox, known, followed));
        platform::MainQueue::post([self, seen] {
            if (self) self->found(std::move(*seen));
        });
    });
}

void OutboxWatcher::found(Look seen) {
    looking_ = false;
    // Batches gone from the outbox are forgotten; those still there were handled and stay out.
    std::erase_if(taken_,
                  [&](const fs::path& batch) { return std::ranges::find(seen.ready, batch) == seen.ready.end(); });
    for (const Progress& progress : seen.progress) {
        const auto batch = batches_.find(progress.folder);
        if (batch != batches_.end()) batch->second->advance(progress, settings_.helperStillLimit);
    }
    for (Found& found : seen.found) {
        if (!taken_.insert(found.folder).second || batches_.contains(found.folder)) continue;
        auto batch = std::make_unique<Batch>(*this, found.folder);
        Batch& started = *batch;
        if (!found.read) {
            outboxLog.error("unreadable manifest; dropping batch");
            forget(found.folder);
            continue;
        }
        batches_.emplace(found.folder, std::move(batch));
        if (!begin(started, found)) {
            forget(found.folder);
            batches_.erase(found.folder);
        }
    }
    if (std::exchange(lookAgain_, false)) look();
}

bool OutboxWatcher::begin(Batch& batch, Found& found) {
    const ShareOutbox::Manifest& manifest = found.read->manifest;
    batch.open = found.read->open;
    batch.staged = std::move(found.staged);
    if (batch.staged.empty()) return false;
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<fs::path> copies;
    std::vector<std::int64_t> sizes;
    for (const ShareOutbox::StagedFile& file : batch.staged) {
        batch.byName.try_emplace(file.copy.filename().string(), names->size());
        names->push_back(file.copy.filename().string());
        copies.push_back(file.copy);
        sizes.push_back(file.plannedSize.value_or(0));
    }
    batch.names = names;
    const bool recorded = ShareOutbox::keepsSentRecord(manifest);
    std::optional<BatchFiles::Record> record;
    if (recorded) record = BatchFiles::Record{.folder = batch.folder, .byPath = false};
    if (batch.open) {
        batch.files = BatchFiles::coming(std::move(copies), std::move(sizes), record, found.held);
        batch.files->settleNext(found.handedOver);
    } else {
        batch.files = std::make_shared<BatchFiles>(std::move(copies), record, found.held);
    }

    appState_.reloadPeers();
    if (!manifest.targetPubkeys || manifest.targetPubkeys->empty()) {
        if (auto phone = appState_.selectedPeer()) batch.targets.push_back(*phone);
    } else {
        for (const std::string& key : *manifest.targetPubkeys) {
            if (auto phone = appState_.peerWithKey(key)) batch.targets.push_back(*phone);
        }
    }
    if (batch.targets.empty()) {
        notifier_.shareSummary(batch.folder.filename().string(), std::string(sendTexts::notSentTitle),
                               std::string(sendTexts::noPhoneMatched));
        return false;
    }

    // What an earlier run sent is not sent again; phones that miss the same files share a job, so a batch
    // that no run cut off is one job, phones outer and files inner.
    std::vector<std::string> keys;
    for (const PeerRecord& phone : batch.targets) keys.push_back(phone.peer_pubkey);
    const auto rests = ShareOutbox::restToSend(*names, keys, found.sent);
    batch.sentBefore.assign(batch.targets.size(), static_cast<int>(names->size()));
    for (const ShareOutbox::Rest& rest : rests) {
        Batch::Part& part = batch.parts.emplace_back();
        part.indices = rest.files;
        for (const std::size_t phone : rest.phones) {
            part.phones.push_back(batch.targets[phone]);
            batch.sentBefore[phone] = static_cast<int>(names->size() - rest.files.size());
        }
        if (rest.files.size() == names->size()) {
            part.files = batch.files;
            continue;
        }
        std::vector<fs::path> paths;
        std::vector<std::int64_t> planned;
        for (const std::size_t index : rest.files) {
            paths.push_back(batch.files->file(index));
            planned.push_back(batch.files->plannedSize(index).value_or(0));
        }
        part.files = BatchFiles::coming(std::move(paths), std::move(planned), record, found.held);
        settleFrom(*batch.files, *part.files, part.indices);
    }
    if (batch.parts.empty()) {
        // An earlier run sent every phone everything, and ended before the summary.
        report(batch);
        return false;
    }
    for (const Batch::Part& part : batch.parts) {
        ++batch.running;
        queue_.enqueue({.files = part.files, .phones = part.phones, .earlier = !found.sent.empty(), .keep = {}}, &batch,
                       batch);
    }
    return true;
}

Phase OutboxWatcher::report(Batch& batch) {
    const SendJob::Outcome& outcome = batch.outcome;
    using End = SendJob::PhoneOutcome::End;
    const bool stopped = batch.helperEnd == HelperEnd::stopped;
    if (stopped) outboxLog.error("the share helper stopped handing over batch " + batch.folder.filename().string());
    // The files the batch counts: what the helper handed over once it is done, else what the user chose.
    std::vector<fs::path> files;
    for (const ShareOutbox::StagedFile& file : batch.staged) {
        if (batch.helperEnd != HelperEnd::whole || batch.listed.contains(file.copy.filename().string())) {
            files.push_back(file.copy);
        }
    }
    const auto failed = [&](const std::string& message, const std::string& name) {
        return outcome.cancelled ? Phase::idle() : Phase::failed(message, name);
    };
    // Each batch is summed up on its own: a later batch's summary does not replace it.
    const std::string about = batch.folder.filename().string();
    if (outcome.keyFailed) {
        notifier_.shareSummary(about, std::string(sendTexts::notSentTitle), outcome.lastFailure->message);
        return failed(outcome.lastFailure->message, outcome.lastFailure->name);
    }
    if (stopped && outcome.filesSent == 0 && std::ranges::count(batch.sentBefore, 0) == std::ssize(batch.sentBefore)) {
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
        everyFile = everyFile && sent == static_cast<int>(files.size());
    }
    if (results.empty()) {
        const std::string body = sendTexts::pairAgain(skipped);
        notifier_.shareSummary(about, std::string(sendTexts::notSentTitle), body);
        return failed(body, skipped.front());
    }
    std::string title = sendTexts::batchSummary(files, results);
    if (!skipped.empty()) title += ". " + sendTexts::pairAgain(skipped);
    notifier_.shareSummary(about, title, stopped ? std::string(sendTexts::shareStopped) : "");
    if (stopped) return failed(std::string(sendTexts::shareStopped), results.front().host);
    if (!everyFile) return failed(outcome.lastFailure ? outcome.lastFailure->message : title, results.front().host);
    std::string hosts;
    for (const sendTexts::PhoneCount& result : results) hosts += (hosts.empty() ? "" : ", ") + result.host;
    return Phase::done(outcome.filesSent, outcome.bytesSent, outcome.seconds, hosts);
}

void OutboxWatcher::end(Batch& batch) {
    const fs::path folder = batch.folder;
    forget(folder);
    // The batch's own call is under way: it goes once that has returned.
    const auto found = batches_.find(folder);
    found->second.release()->deleteLater();
    batches_.erase(found);
}

void OutboxWatcher::forget(const fs::path& folder) {
    // A folder that stays is kept out of later looks. A new batch may take the name of one that went, even
    // before the removal is told here: so whether it went is what the removal says, not whether the name is
    // there, and a look that passed the name over as the old batch is made again.
    platform::CoreRuntime::workers().post([folder, self = QPointer(this)] {
        std::error_code error;
        fs::remove_all(folder, error);
        platform::MainQueue::post([self, folder, gone = !error] {
            if (!self || !gone) return;
            self->taken_.erase(folder);
            self->look();
        });
    });
}

}  // namespace fernlatch::menu
