/*
 * Sends the files chosen in the popover to phones through the send queue, keeping each send on
 * disk under keptIn_ as a manifest so a later run can resume what did not reach a phone. Each
 * send, new or resumed, gets one Kept that owns all its queued jobs, counts them, records each
 * sent file in the file log and hands each job's end to ended(). When a send's last job ends, its
 * folder is removed on a worker and its Kept is deleted later. start() reads earlier runs' sends
 * off the main thread and resumes those this run did not start.
 */
#include "FernLatchMenu/Services/PopoverSends.h"

#include <QPointer>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchCore/BatchFiles.h"
#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/Services/SendTexts.h"
#include "Platform/Bytes.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Folder.h"
#include "Platform/Log.h"
#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using End = SendJob::PhoneOutcome::End;
using Phase = SendQueue::Phase;

namespace {

const platform::Logger keptSendsLog("send");

// A send an earlier run kept, as found on disk.
struct Earlier {
    fs::path folder;
    std::vector<fs::path> files;
    std::vector<std::string> phoneKeys;
    std::map<std::string, std::vector<std::string>> sent;
};

// The sends kept in `keptIn`, each with what its record says reached each phone. Blocking.
std::vector<Earlier> readKept(const fs::path& keptIn) {
    std::vector<Earlier> found;
    std::error_code error;
    // Reading stops at the first directory error, so an unreadable keptIn yields no sends.
    for (fs::directory_iterator it(keptIn, error), end; !error && it != end; it.increment(error)) {
        const auto folder = platform::Folder::open(it->path());
        if (!folder) continue;
        const auto manifest = ShareOutbox::readManifest(*folder);
        // A folder without a readable manifest or without target keys is skipped, not removed.
        if (!manifest || !manifest->targetPubkeys) continue;
        Earlier send{.folder = it->path(), .files = {}, .phoneKeys = *manifest->targetPubkeys, .sent = {}};
        for (const std::string& file : manifest->files) {
            // Only absolute file names are taken; any other entry in the manifest is left out of
            // the resumed send.
            if (file.starts_with('/')) send.files.emplace_back(file);
        }
        send.sent = ShareOutbox::sentFiles(*folder);
        found.push_back(std::move(send));
    }
    return found;
}

void letGo(const fs::path& folder) {
    // Removal runs on a worker and its failure is ignored; a folder that stays with its manifest
    // is found again by the next start().
    platform::CoreRuntime::workers().post([folder] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    });
}

// A phone that did not take its files where trying again may help: never reached, or stopped answering.
bool outOfReach(const SendJob::PhoneOutcome& part) {
    return part.end == End::unreached || part.end == End::stoppedAnswering;
}

std::int64_t nowMs() {
    using namespace std::chrono;
    // Wall-clock milliseconds since the epoch, written into the new manifest.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// One send kept on disk while its jobs run: the owner of each of them on the send queue.
class PopoverSends::Kept : public QObject, public SendQueue::Owner {
public:
    Kept(PopoverSends& sends, fs::path keptIn) : folder(std::move(keptIn)), sends_(sends) {}

    const fs::path folder;
    int running = 0;  // jobs queued and not ended

private:
    void fileSent(const fs::path& file, std::int64_t bytes, const PeerRecord& phone) override {
        AppState& state = sends_.appState_;
        state.recordFile(FileLog::Direction::sent, file, bytes, state.displayName(phone), phone.peer_pubkey);
    }
    // Both go back to the PopoverSends; ended() also counts the job off running.
    std::optional<Phase> finished(const SendJob::Outcome& outcome) override { return sends_.ended(*this, outcome); }
    std::function<void()> retry(const SendJob::Outcome& outcome) override { return sends_.retry(outcome); }

    PopoverSends& sends_;
};

PopoverSends::PopoverSends(SendQueue& queue, AppState& appState, NotificationSink& notifier, fs::path keptIn)
    : queue_(queue), appState_(appState), notifier_(notifier), keptIn_(std::move(keptIn)) {}

PopoverSends::~PopoverSends() = default;

void PopoverSends::start() {
    // The scan blocks, so it runs on a worker; the result comes back to the main thread in a
    // shared_ptr, and the QPointer drops it once the PopoverSends is gone.
    platform::CoreRuntime::workers().post([keptIn = keptIn_, self = QPointer(this)] {
        auto found = std::make_shared<std::vector<Earlier>>(readKept(keptIn));
        platform::MainQueue::post([self, found] {
            if (!self) return;
            for (const Earlier& send : *found) {
                // own_ holds the folders of sends started in this run, so one written by send()
                // before the scan finished is not resumed a second time.
                if (!self->own_.contains(send.folder)) self->resume(send.folder, send.files, send.phoneKeys, send.sent);
            }
        });
    });
}

bool PopoverSends::send(std::vector<fs::path> files, std::vector<PeerRecord> phones) {
    if (files.empty() || phones.empty()) return false;
    // The engine reads no link: a file chosen through one is the file it names.
    for (fs::path& file : files) {
        std::error_code error;
        // A path that cannot be resolved, such as a missing file, is kept as given.
        if (fs::path target = fs::canonical(file, error); !error) file = std::move(target);
    }
    const std::string id = platform::randomUuidString();
    const fs::path folder = keptIn_ / id;
    // Recorded in own_ before anything is written, so start()'s scan never resumes a send of this
    // run.
    own_.insert(folder);
    ShareOutbox::Manifest manifest{id, nowMs(), {}, std::vector<std::string>()};
    for (const fs::path& file : files) manifest.files.push_back(file.string());
    for (const PeerRecord& phone : phones) manifest.targetPubkeys->push_back(phone.peer_pubkey);
    std::function<void()> keep;
    // Encoding the manifest throws for a file name that is not UTF-8; keep then stays empty and
    // the send runs without being kept.
    try {
        // keep, handed to the queue, writes the manifest atomically into the send's folder; a
        // failed write is only logged.
        keep = [file = folder / ShareOutbox::manifestName, text = ShareOutbox::encodeManifest(manifest)] {
            try {
                platform::SecureFile::writeAtomically(file, asBytes(text));
            } catch (const platform::FileError& error) {
                keptSendsLog.error(std::string("a send could not be kept: ") + error.what());
            }
        };
    } catch (const nlohmann::json::exception&) {
        keptSendsLog.error("a send of a file whose name is not UTF-8 text is not kept");
    }
    const BatchFiles::Record record{.folder = folder, .byPath = true};
    // One job for all files and all phones; earlier = false marks it as started in this run.
    queue(std::make_unique<Kept>(*this, folder), {{.files = std::make_shared<BatchFiles>(std::move(files), record),
                                                   .phones = std::move(phones),
                                                   .earlier = false,
                                                   .keep = std::move(keep)}});
    return true;
}

void PopoverSends::resume(const fs::path& folder, const std::vector<fs::path>& files,
                          const std::vector<std::string>& phoneKeys,
                          const std::map<std::string, std::vector<std::string>>& sent) {
    std::vector<PeerRecord> phones;
    std::vector<std::string> keys;
    // Keys of phones no longer paired are dropped together with them, so keys and phones stay
    // index-aligned for restToSend.
    for (const std::string& key : phoneKeys) {
        if (auto phone = appState_.peerWithKey(key)) {
            phones.push_back(*phone);
            keys.push_back(key);
        }
    }
    std::vector<std::string> names;
    for (const fs::path& file : files) names.push_back(file.string());
    const auto rests = ShareOutbox::restToSend(names, keys, sent);
    // Nothing left for a paired phone: the folder is removed and nothing is queued or shown.
    if (rests.empty()) {
        keptSendsLog.info("an earlier send had nothing left for a paired phone");
        letGo(folder);
        return;
    }
    const BatchFiles::Record record{.folder = folder, .byPath = true};
    std::vector<SendQueue::Send> sends;
    std::vector<std::string> phoneNames;
    for (const ShareOutbox::Rest& rest : rests) {
        SendQueue::Send& send = sends.emplace_back();
        std::vector<fs::path> paths;
        // rest.files and rest.phones are indices into files and phones as built above.
        for (const std::size_t index : rest.files) paths.push_back(files[index]);
        send.files = std::make_shared<BatchFiles>(std::move(paths), record);
        for (const std::size_t phone : rest.phones) {
            send.phones.push_back(phones[phone]);
            std::string name = appState_.displayName(phones[phone]);
            // Each display name is listed once, in the order met, for the notice's title.
            if (std::ranges::find(phoneNames, name) == phoneNames.end()) phoneNames.push_back(std::move(name));
        }
        send.earlier = true;
    }
    // The user started this send in another run: the card alone would tell nobody, as the popover is
    // seldom open at a start.
    notifier_.message(sendTexts::restTitle(phoneNames), std::string(sendTexts::restBody));
    queue(std::make_unique<Kept>(*this, folder), sends);
}

void PopoverSends::queue(std::unique_ptr<Kept> kept, const std::vector<SendQueue::Send>& sends) {
    // The Kept is stored before any job is queued, and running is raised before each enqueue, so
    // running already counts each job when the queue is handed it.
    Kept& owner = *kept_.emplace_back(std::move(kept));
    for (const SendQueue::Send& send : sends) {
        ++owner.running;
        queue_.enqueue(send, &owner, owner);
    }
}

Phase PopoverSends::lastPhase(const SendJob::Outcome& outcome) {
    // The order decides which failure the card shows: cancel, key failure, never reached before
    // stopped answering, another key, lastGone, then a refusal only when no file got through;
    // otherwise done.
    if (outcome.cancelled) return Phase::idle();
    if (outcome.keyFailed) return Phase::failed(outcome.lastFailure->message, outcome.lastFailure->name);
    for (const auto& [end, why] : {std::pair(End::unreached, sendTexts::OutOfReach::unreached),
                                   std::pair(End::stoppedAnswering, sendTexts::OutOfReach::stoppedAnswering)}) {
        if (const auto names = outcome.names(end); !names.empty()) {
            return Phase::failed(sendTexts::outOfReach(why, names), names.front());
        }
    }
    if (const auto names = outcome.names(End::otherKey); !names.empty()) {
        return Phase::failed(sendTexts::pairAgain(names), names.front());
    }
    if (outcome.lastGone) return Phase::failed(outcome.lastGone->message, outcome.lastGone->name);
    if (outcome.filesSent == 0 && outcome.lastRefusal) {
        return Phase::failed(outcome.lastRefusal->message, outcome.lastRefusal->name);
    }
    const std::size_t count = outcome.phones.size();
    // e.g. one phone gives its name, three give "3 phones".
    const std::string peerName = count == 1 ? outcome.phones.front().name : std::to_string(count) + " phones";
    return Phase::done(outcome.filesSent, outcome.bytesSent, outcome.seconds, peerName);
}

std::function<void()> PopoverSends::retryOf(const SendJob::PhoneOutcome& part) {
    // The retry sends only the files this phone is missing, to this phone alone, as a new kept
    // send; it does nothing once the PopoverSends is gone.
    return [self = QPointer(this), phone = part.phone, files = part.missing] {
        if (self) self->send(files, {phone});
    };
}

std::function<void()> PopoverSends::retry(const SendJob::Outcome& outcome) {
    std::vector<std::function<void()>> each;
    for (const SendJob::PhoneOutcome& part : outcome.phones) {
        if (outOfReach(part)) each.push_back(retryOf(part));
    }
    // An empty function offers no retry when no phone was out of reach.
    if (each.empty()) return {};
    return [each] {
        for (const std::function<void()>& again : each) again();
    };
}

Phase PopoverSends::ended(Kept& kept, const SendJob::Outcome& outcome) {
    // A cancelled send tells the user nothing; otherwise each out-of-reach phone gets its own
    // failure notice, with a retry for that phone alone.
    if (!outcome.cancelled) {
        for (const SendJob::PhoneOutcome& part : outcome.phones) {
            if (!outOfReach(part)) continue;
            const auto why =
                part.end == End::unreached ? sendTexts::OutOfReach::unreached : sendTexts::OutOfReach::stoppedAnswering;
            notifier_.sendFailed(part.name, why, retryOf(part));
        }
    }
    if (--kept.running == 0) {
        letGo(kept.folder);
        // The send's own call is under way: it goes once that has returned.
        const auto found = std::ranges::find(kept_, &kept, &std::unique_ptr<Kept>::get);
        found->release()->deleteLater();
        kept_.erase(found);
    }
    // The phase is worked out for every job that ends, not only for the last one of its send.
    return lastPhase(outcome);
}

}  // namespace fernlatch::menu
