#include "FernLatchMenu/Services/SendJob.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchCore/InFlightJournal.h"
#include "FernLatchCore/SendError.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/SendTexts.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Coroutines.h"
#include "Platform/Log.h"
#include "Platform/Net/TimerDuration.h"
#include "Platform/WorkerStage.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using End = SendJob::PhoneOutcome::End;

namespace {

const platform::Logger sendLog("send");

enum class Why { fileGone, diskStalled, refused, unreached, stoppedAnswering };

// Why one file's send to a phone failed, as the engine tells it (nothing here looks at the file: its disk
// may have stopped answering). A file no longer there, no longer a file that may be read (a link in its
// place), or changed since it was offered is the file's own failure; so is a disk that does not answer,
// which ends the job. A phone's refusal follows; any other failure is the phone's being out of reach: never
// reached, or, once it answered a handshake of the part (`reached`), a phone that stopped answering.
Why classify(std::exception_ptr error, const fs::path& file, std::string& message, std::optional<SendError>& refusal,
             const std::string& name, bool reached) {
    try {
        std::rethrow_exception(error);
    } catch (const SendError& refused) {
        switch (refused.errorCase()) {
        case SendErrorCase::fileMissing:
        case SendErrorCase::fileRead:
            message = sendTexts::fileGone(file);
            return Why::fileGone;
        case SendErrorCase::fileChanged:
            message = sendTexts::fileChanged(file);
            return Why::fileGone;
        case SendErrorCase::fileStalled:
            message = sendTexts::fileStalled(file);
            return Why::diskStalled;
        case SendErrorCase::declined:
        case SendErrorCase::peerRemoved:
            message =
                refused.errorCase() == SendErrorCase::declined ? sendTexts::declined(name) : sendTexts::removed(name);
            refusal = refused;
            return Why::refused;
        default:
            break;
        }
    } catch (...) {
    }
    const auto why = reached ? sendTexts::OutOfReach::stoppedAnswering : sendTexts::OutOfReach::unreached;
    message = sendTexts::outOfReach(why, {name});
    return reached ? Why::stoppedAnswering : Why::unreached;
}

// How one phone's files ended, for the outcome.
enum class FileEnd { none, sent, gone, failed };

// The sizes of the files for the card: the planned size of one still coming, else its size now (0 for one
// that cannot be read). Blocking.
std::vector<std::int64_t> sizesOf(const BatchFiles& files) {
    std::vector<std::int64_t> sizes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto planned = files.plannedSize(i);
        sizes.push_back(planned && files.state(i) == BatchFiles::State::coming ? *planned
                                                                               : files.sizeNow(i).value_or(0));
    }
    return sizes;
}

struct Run;

// One phone's part as the engine's batch reports it: positions go to the card's bridge, ends to the job.
class PhonePart : public BatchObserver {
public:
    PhonePart(Run& run, SendJob::PhoneOutcome& part, std::shared_ptr<SendProgressBridge> bridge);

    void started(std::size_t file, const std::string& name) override { bridge_->started(file, name); }
    void waking(std::size_t file) override { bridge_->waking(file); }
    void answered(std::size_t) override { reached_ = true; }
    void moved(std::size_t file, std::int64_t bytes) override { bridge_->moved(file, bytes); }
    void putBack(std::size_t file) override { bridge_->putBack(file); }
    void waitingForFiles(bool waiting) override { bridge_->waitingForFiles(waiting); }
    bool ended(std::size_t file, const std::optional<SentFile>& sent, std::exception_ptr failure) override;

    // After the batch: once every file that reached the phone is noted in the send's record.
    asio::awaitable<void> noted() { co_await notes_.drain(); }
    // After the batch: how the phone's part ended, and what peer sync hears of a refusal.
    void settle();

private:
    std::size_t size() const;
    bool failed(std::size_t file, std::exception_ptr failure);

    Run& run_;
    SendJob::PhoneOutcome& part_;
    const std::shared_ptr<SendProgressBridge> bridge_;
    std::vector<FileEnd> ends_;
    std::optional<Why> stop_;
    std::optional<SendError> refusal_;
    std::atomic<bool> reached_{false};  // a file's handshake was answered; set from the files' strands
    // Notes each file that reached the phone in the send's record, in order, on the workers.
    platform::WorkerStage<std::size_t> notes_;
};

// One accepted job as the core runtime runs it; the outcome is written by the job only and handed to the
// main thread at its end.
struct Run {
    SendJob::Request request;
    const LocalIdentity& identity;
    PeerSync& peerSync;
    QPointer<QObject> context;  // read on the main thread only; the core's threads just carry it
    SendJob::Listener& listener;
    std::vector<std::int64_t> sizes;
    std::int64_t bytesTotal = 0;
    const fs::path journal = identity.vault().storeDir() / InFlightJournal::defaultFileName;
    SendJob::Outcome outcome;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    Run(SendJob::Request req, const LocalIdentity& id, PeerSync& sync, QObject* ctx, SendJob::Listener& l)
        : request(std::move(req)), identity(id), peerSync(sync), context(ctx), listener(l) {}

    bool cancelled() const { return request.cancel->cancelled(); }
    // A file's disk stopped answering: the job goes to no further phone, which would only wait for it again.
    bool diskStalled = false;

    // Runs `call` with the listener on the main thread while the context lives.
    void onMain(std::function<void(SendJob::Listener&)> call) {
        platform::MainQueue::post([context = context, &listener = listener, call = std::move(call)] {
            if (!context.isNull()) call(listener);
        });
    }

    // The card's updates of one phone's part.
    std::shared_ptr<SendProgressBridge> bridgeFor(const std::string& name) {
        return std::make_shared<SendProgressBridge>(
            static_cast<int>(request.files->size()), bytesTotal,
            [this, name](bool first, SendJob::Activity activity, const SendJob::Progress& progress,
                         const std::vector<std::string>& underWay) {
                onMain([name, first, activity, progress, underWay](SendJob::Listener& live) {
                    live.progressed(name, first, activity, progress, underWay);
                });
            });
    }

    // Sends every file to one phone; false when the job was cancelled.
    asio::awaitable<bool> sendTo(SendJob::PhoneOutcome& part, const platform::X25519PrivateKey& key,
                                 const std::string& ownKey) {
        if (!LocalIdentity::pairedWith(part.phone, ownKey)) {
            part.end = End::otherKey;
            co_return true;
        }
        PhonePart observer(*this, part, bridgeFor(part.name));
        BatchSettings settings{.filesInFlight = kFilesInFlight,
                               .timings = request.timings,
                               .cancel = request.cancel,
                               .wake = FcmWake::defaultSettings(),
                               .lanes = request.lanes};
        co_await sendBatch(request.files, part.phone, key, LocalIdentity::prologue(), InFlightJournal(journal),
                           observer, std::move(settings));
        co_await observer.noted();
        if (cancelled()) co_return false;
        observer.settle();
        co_return true;
    }

    // The sizes the card counts, read once before the first phone: none known (0) when the files' disk does
    // not answer within the read limit. A cancel ends the wait at once.
    asio::awaitable<void> measure() {
        const auto read = [files = request.files] { return sizesOf(*files); };
        const auto deadline = std::chrono::steady_clock::now() + platform::timerDuration(request.timings.readTimeout);
        std::optional<std::vector<std::int64_t>> measured;
        try {
            measured = co_await untilCancelled(platform::onWorkerBefore(read, deadline), request.cancel);
        } catch (const std::system_error&) {
            if (!cancelled()) throw;
        }
        sizes = measured ? std::move(*measured) : std::vector<std::int64_t>(request.files->size(), 0);
        for (const std::int64_t size : sizes) bytesTotal += size;
    }

    static asio::awaitable<void> run(std::shared_ptr<Run> job) {
        std::optional<platform::X25519PrivateKey> key;
        try {
            key = job->identity.key();
        } catch (const std::exception& error) {
            sendLog.error(std::string("no key to send with: ") + error.what());
            job->outcome.keyFailed = true;
            job->outcome.lastFailure = SendJob::Failure{sendTexts::keyFailed(), job->request.names.front()};
        }
        if (key) {
            if (job->request.keep) co_await platform::onWorker(job->request.keep);
            co_await job->measure();
            const std::string ownKey = job->identity.publicKeyBase64();
            for (std::size_t i = 0; i < job->request.phones.size() && !job->cancelled() && !job->diskStalled; ++i) {
                SendJob::PhoneOutcome& part = job->outcome.phones.emplace_back();
                part.phone = job->request.phones[i];
                part.name = job->request.names[i];
                if (!co_await job->sendTo(part, *key, ownKey)) break;
            }
        }
        job->outcome.cancelled = job->cancelled();
        job->outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - job->start).count();
        job->onMain([job](SendJob::Listener& live) { live.finished(job->outcome); });
    }
};

PhonePart::PhonePart(Run& run, SendJob::PhoneOutcome& part, std::shared_ptr<SendProgressBridge> bridge)
    : run_(run), part_(part), bridge_(std::move(bridge)), ends_(size(), FileEnd::none),
      notes_(
          [files = run.request.files, key = part.phone.peer_pubkey](std::size_t& file) { files->noteSent(file, key); },
          std::max<std::size_t>(1, size()), platform::WorkerPool::Lane::general, platform::StepOwnership::owns) {}

std::size_t PhonePart::size() const {
    return run_.request.files->size();
}

bool PhonePart::ended(std::size_t file, const std::optional<SentFile>& sent, std::exception_ptr failure) {
    if (!sent) return failed(file, std::move(failure));
    ends_[file] = FileEnd::sent;
    bridge_->ended(file, run_.sizes[file]);
    ++part_.filesSent;
    ++run_.outcome.filesSent;
    run_.outcome.bytesSent += sent->bytesSent;
    notes_.hand(file);
    run_.onMain([path = run_.request.files->file(file), count = sent->bytesSent,
                 phone = part_.phone](SendJob::Listener& live) { live.fileSent(path, count, phone); });
    return true;
}

// A file that failed: one no longer there or changed is skipped; a disk that does not answer ends the job,
// a refusal or a phone out of reach the part.
bool PhonePart::failed(std::size_t file, std::exception_ptr failure) {
    ends_[file] = FileEnd::failed;
    bridge_->ended(file, 0);
    if (run_.cancelled()) return false;
    sendLog.error("send failed \u2192 " + part_.phone.peer_hostname + ": <private>");
    std::string message;
    std::optional<SendError> refused;
    const Why why = classify(failure, run_.request.files->file(file), message, refused, part_.name, reached_);
    run_.outcome.lastFailure = SendJob::Failure{message, part_.name};
    switch (why) {
    case Why::fileGone:
        ends_[file] = FileEnd::gone;
        run_.outcome.lastGone = run_.outcome.lastFailure;
        return !stop_;
    case Why::diskStalled:
        run_.outcome.lastGone = run_.outcome.lastFailure;
        run_.diskStalled = true;
        break;
    case Why::refused:
        run_.outcome.lastRefusal = run_.outcome.lastFailure;
        if (!refusal_) refusal_ = refused;
        break;
    case Why::unreached:
    case Why::stoppedAnswering:
        break;
    }
    if (!stop_) stop_ = why;
    return false;
}

void PhonePart::settle() {
    if (stop_ == Why::refused) {
        part_.end = End::refused;
        platform::MainQueue::post(
            [context = run_.context, &sync = run_.peerSync, refused = *refusal_, phone = part_.phone] {
                if (!context.isNull()) sync.noteSendError(refused, phone);
            });
    } else if (stop_ == Why::unreached || stop_ == Why::stoppedAnswering) {
        part_.end = stop_ == Why::unreached ? End::unreached : End::stoppedAnswering;
        for (std::size_t i = 0; i < ends_.size(); ++i) {
            if (ends_[i] != FileEnd::sent && ends_[i] != FileEnd::gone) {
                part_.missing.push_back(run_.request.files->file(i));
            }
        }
    }
}

}  // namespace

std::vector<std::string> SendJob::Outcome::names(PhoneOutcome::End end) const {
    std::vector<std::string> found;
    for (const PhoneOutcome& part : phones) {
        if (part.end == end) found.push_back(part.name);
    }
    return found;
}

std::future<void> SendJob::start(Request request, const LocalIdentity& identity, PeerSync& peerSync, QObject* context,
                                 Listener& listener) {
    auto job = std::make_shared<Run>(std::move(request), identity, peerSync, context, listener);
    return platform::CoreRuntime::shared().spawn(Run::run(std::move(job)));
}

SendProgressBridge::SendProgressBridge(int fileCount, std::int64_t bytesTotal, Emit update, Uptime uptime)
    : fileCount_(fileCount), bytesTotal_(bytesTotal), emit_(std::move(update)), uptime_(std::move(uptime)) {}

double SendProgressBridge::systemUptime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SendJob::Progress SendProgressBridge::progressLocked() const {
    SendJob::Progress progress{.fileIndex = std::min(endedCount_ + 1, fileCount_),
                               .fileCount = fileCount_,
                               .bytesDone = ended_,
                               .bytesTotal = bytesTotal_};
    for (const auto& [file, nameAndPosition] : underWay_) progress.bytesDone += nameAndPosition.second;
    return progress;
}

std::vector<std::string> SendProgressBridge::namesLocked() const {
    std::vector<std::string> names;
    for (const auto& [file, nameAndPosition] : underWay_) names.push_back(nameAndPosition.first);
    return names;
}

void SendProgressBridge::emitLocked(bool always, Activity activity, std::unique_lock<std::mutex>& guard) {
    const double now = uptime_();
    const bool first = !lastEmit_;
    const SendJob::Progress progress = progressLocked();
    const bool atEnd = endedCount_ == fileCount_ || progress.bytesDone >= bytesTotal_;
    if (!first && !always && !atEnd && now - *lastEmit_ < minimumSpacing) return;
    lastEmit_ = now;
    const std::vector<std::string> names = namesLocked();
    guard.unlock();
    emit_(first, activity, progress, names);
}

void SendProgressBridge::started(std::size_t file, const std::string& name) {
    std::unique_lock guard(lock_);
    underWay_[file] = {name, 0};
    emitLocked(false, Activity::running, guard);
}

void SendProgressBridge::waking(std::size_t) {
    std::unique_lock guard(lock_);
    emitLocked(true, Activity::waking, guard);
}

void SendProgressBridge::moved(std::size_t file, std::int64_t bytes) {
    std::unique_lock guard(lock_);
    const auto found = underWay_.find(file);
    if (found == underWay_.end()) return;
    found->second.second = bytes;
    emitLocked(false, Activity::running, guard);
}

void SendProgressBridge::ended(std::size_t file, std::int64_t bytes) {
    std::unique_lock guard(lock_);
    underWay_.erase(file);
    ended_ += bytes;
    ++endedCount_;
    emitLocked(false, Activity::running, guard);
}

void SendProgressBridge::putBack(std::size_t file) {
    std::unique_lock guard(lock_);
    underWay_.erase(file);
    emitLocked(false, Activity::running, guard);
}

void SendProgressBridge::waitingForFiles(bool waiting) {
    std::unique_lock guard(lock_);
    if (waiting == waiting_) return;
    waiting_ = waiting;
    emitLocked(true, waiting ? Activity::waiting : Activity::running, guard);
}

}  // namespace fernlatch::menu
