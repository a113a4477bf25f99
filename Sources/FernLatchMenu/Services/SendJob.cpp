#include "FernLatchMenu/Services/SendJob.h"

#include <QPointer>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchCore/InFlightJournal.h"
#include "FernLatchCore/SendBatch.h"
#include "FernLatchCore/SendError.h"
#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/SendTexts.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Coroutines.h"
#include "Platform/Log.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using End = SendJob::PhoneOutcome::End;

namespace {

const platform::Logger logger("send");

enum class Why { fileGone, refused, unreached };

// Why one file's send to a phone failed. A file no longer there is named whatever the engine's error was
// (it may have gone while the phone was being reached); a phone's refusal follows; any other failure is
// the phone's being out of reach.
Why classify(std::exception_ptr error, const fs::path& file, std::string& message, std::optional<SendError>& refusal,
             const std::string& name) {
    if (std::error_code ignored; fs::status(file, ignored).type() == fs::file_type::not_found) {
        message = sendTexts::fileGone(file);
        return Why::fileGone;
    }
    try {
        std::rethrow_exception(error);
    } catch (const SendError& refused) {
        if (refused.errorCase() == SendErrorCase::declined || refused.errorCase() == SendErrorCase::peerRemoved) {
            message =
                refused.errorCase() == SendErrorCase::declined ? sendTexts::declined(name) : sendTexts::removed(name);
            refusal = refused;
            return Why::refused;
        }
    } catch (...) {
    }
    message = sendTexts::unreached({name});
    return Why::unreached;
}

// How one phone's files ended, for the outcome.
enum class FileEnd { none, sent, gone, failed };

// One phone's part as the engine's batches report it: positions go to the card's bridge, ends to the job.
// A batch holds the job's files from `first` on.
class PhonePart : public BatchObserver {
public:
    using Ended = std::function<bool(std::size_t file, const std::optional<SentFile>& sent, std::exception_ptr)>;

    PhonePart(std::shared_ptr<SendProgressBridge> bridge, Ended ended)
        : bridge_(std::move(bridge)), ended_(std::move(ended)) {}

    void started(std::size_t file, const std::string& name) override { bridge_->started(first + file, name); }
    void waking(std::size_t file) override { bridge_->waking(first + file); }
    void moved(std::size_t file, std::int64_t bytes) override { bridge_->moved(first + file, bytes); }
    bool ended(std::size_t file, const std::optional<SentFile>& sent, std::exception_ptr failure) override {
        return ended_(first + file, sent, std::move(failure));
    }

    std::size_t first = 0;  // set between batches only

private:
    const std::shared_ptr<SendProgressBridge> bridge_;
    const Ended ended_;
};

// How often a file a share helper is still handing over is looked for.
constexpr std::chrono::milliseconds handOverPoll{20};

// One accepted job as the core runtime runs it; the outcome is written by the job only and handed to the
// main thread at its end.
struct Run {
    SendJob::Request request;
    const LocalIdentity& identity;
    PeerSync& peerSync;
    QPointer<QObject> context;  // read on the main thread only; the core's threads just carry it
    SendJob::Listener& listener;
    std::vector<std::int64_t> sizes = SendJob::sizes(request.files);
    std::int64_t bytesTotal = 0;
    const fs::path journal = identity.vault().storeDir() / InFlightJournal::defaultFileName;
    SendJob::Outcome outcome;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    Run(SendJob::Request req, const LocalIdentity& id, PeerSync& sync, QObject* ctx, SendJob::Listener& l)
        : request(std::move(req)), identity(id), peerSync(sync), context(ctx), listener(l) {
        for (std::int64_t size : sizes) bytesTotal += size;
    }

    bool cancelled() const { return request.cancel->load(); }

    // Runs `call` with the listener on the main thread while the context lives.
    void onMain(std::function<void(SendJob::Listener&)> call) {
        platform::MainQueue::post([context = context, &listener = listener, call = std::move(call)] {
            if (!context.isNull()) call(listener);
        });
    }

    // Sends every file to one phone; false when the job was cancelled.
    asio::awaitable<bool> sendTo(SendJob::PhoneOutcome& part, const platform::X25519PrivateKey& key,
                                 const std::string& ownKey) {
        if (!LocalIdentity::pairedWith(part.phone, ownKey)) {
            part.end = End::otherKey;
            co_return true;
        }
        const std::string name = part.name;
        const std::vector<fs::path>& files = request.files;
        auto bridge = std::make_shared<SendProgressBridge>(
            static_cast<int>(files.size()), bytesTotal,
            [this, name](bool first, bool waking, const SendJob::Progress& progress,
                         const std::vector<std::string>& underWay) {
                onMain([name, first, waking, progress, underWay](SendJob::Listener& live) {
                    if (first) {
                        live.fileStarting(name, progress, underWay);
                    } else {
                        live.progressed(name, waking, progress, underWay);
                    }
                });
            });
        std::vector<FileEnd> ends(files.size(), FileEnd::none);
        std::optional<Why> stop;
        std::optional<SendError> refusal;
        const auto fileEnded = [&](std::size_t i, const std::optional<SentFile>& sent, std::exception_ptr failure) {
            if (sent) {
                ends[i] = FileEnd::sent;
                bridge->ended(i, sizes[i]);
                ++part.filesSent;
                ++outcome.filesSent;
                outcome.bytesSent += sent->bytesSent;
                onMain([path = files[i], count = sent->bytesSent, phone = part.phone](SendJob::Listener& live) {
                    live.fileSent(path, count, phone);
                });
                return true;
            }
            ends[i] = FileEnd::failed;
            bridge->ended(i, 0);
            if (cancelled()) return false;
            logger.error("send failed \u2192 " + part.phone.peer_hostname + ": <private>");
            std::string message;
            std::optional<SendError> refused;
            const Why why = classify(failure, files[i], message, refused, name);
            outcome.lastFailure = SendJob::Failure{message, name};
            switch (why) {
            case Why::fileGone:
                ends[i] = FileEnd::gone;
                outcome.lastGone = outcome.lastFailure;
                return !stop;
            case Why::refused:
                outcome.lastRefusal = outcome.lastFailure;
                if (!refusal) refusal = refused;
                break;
            case Why::unreached:
                break;
            }
            if (!stop) stop = why;
            return false;
        };
        PhonePart observer(bridge, fileEnded);
        // The files go in batches of those there: a share helper hands its files over one by one, and those
        // it has handed over go while the rest are copied. Any other list is one batch.
        for (std::size_t from = 0; from < files.size() && !stop;) {
            if (!co_await awaitHandedOver(files[from])) break;
            const std::vector<fs::path> rest(files.begin() + static_cast<std::ptrdiff_t>(from), files.end());
            const auto coming = ShareOutbox::stillComing(rest);
            const std::size_t count = static_cast<std::size_t>(
                std::find_if(coming.begin() + 1, coming.end(), [](const auto& size) { return size.has_value(); }) -
                coming.begin());
            observer.first = from;
            // Named rather than built inside the co_await: this compiler destroys a temporary of an awaited
            // call twice.
            std::vector<fs::path> batch(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(count));
            BatchSettings settings{.filesInFlight = SendJob::filesInFlight,
                                   .timings = SendTimings(),
                                   .cancel = [flag = request.cancel] { return flag->load(); },
                                   .wake = FcmWake::defaultSettings()};
            co_await sendBatch(std::move(batch), part.phone, key, LocalIdentity::prologue(), InFlightJournal(journal),
                               observer, std::move(settings));
            from += count;
        }
        if (cancelled()) co_return false;
        if (stop == Why::refused) {
            part.end = End::refused;
            platform::MainQueue::post([context = context, &sync = peerSync, refused = *refusal, phone = part.phone] {
                if (!context.isNull()) sync.noteSendError(refused, phone);
            });
        } else if (stop == Why::unreached) {
            part.end = End::unreached;
            for (std::size_t i = 0; i < files.size(); ++i) {
                if (ends[i] != FileEnd::sent && ends[i] != FileEnd::gone) part.missing.push_back(files[i]);
            }
        }
        co_return true;
    }

    // Waits while a share helper is still to hand the file over; false when the job was cancelled.
    asio::awaitable<bool> awaitHandedOver(const fs::path& file) {
        while (!cancelled() && ShareOutbox::stillComing({file}).front()) co_await platform::pause(handOverPoll);
        co_return !cancelled();
    }

    static asio::awaitable<void> run(std::shared_ptr<Run> job) {
        std::optional<platform::X25519PrivateKey> key;
        try {
            key = job->identity.key();
        } catch (const std::exception& error) {
            logger.error(std::string("no key to send with: ") + error.what());
            job->outcome.keyFailed = true;
            job->outcome.lastFailure = SendJob::Failure{sendTexts::keyFailed(), job->request.names.front()};
        }
        if (key) {
            const std::string ownKey = job->identity.publicKeyBase64();
            for (std::size_t i = 0; i < job->request.phones.size(); ++i) {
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

}  // namespace

std::vector<std::string> SendJob::Outcome::names(PhoneOutcome::End end) const {
    std::vector<std::string> found;
    for (const PhoneOutcome& part : phones) {
        if (part.end == end) found.push_back(part.name);
    }
    return found;
}

void SendJob::start(Request request, const LocalIdentity& identity, PeerSync& peerSync, QObject* context,
                    Listener& listener) {
    auto job = std::make_shared<Run>(std::move(request), identity, peerSync, context, listener);
    asio::co_spawn(platform::CoreRuntime::shared().makeStrand(), Run::run(std::move(job)), asio::detached);
}

std::vector<std::int64_t> SendJob::sizes(const std::vector<fs::path>& files) {
    std::vector<std::int64_t> sizes;
    const auto coming = ShareOutbox::stillComing(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(files[i], error);
        sizes.push_back(coming[i] ? *coming[i] : error ? 0 : static_cast<std::int64_t>(size));
    }
    return sizes;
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

void SendProgressBridge::emitLocked(bool always, bool waking, std::unique_lock<std::mutex>& guard) {
    const double now = uptime_();
    const bool first = !lastEmit_;
    const SendJob::Progress progress = progressLocked();
    const bool atEnd = endedCount_ == fileCount_ || progress.bytesDone >= bytesTotal_;
    if (!first && !always && !atEnd && now - *lastEmit_ < minimumSpacing) return;
    lastEmit_ = now;
    const std::vector<std::string> names = namesLocked();
    guard.unlock();
    emit_(first, waking, progress, names);
}

void SendProgressBridge::started(std::size_t file, const std::string& name) {
    std::unique_lock guard(lock_);
    underWay_[file] = {name, 0};
    emitLocked(false, false, guard);
}

void SendProgressBridge::waking(std::size_t) {
    std::unique_lock guard(lock_);
    emitLocked(true, true, guard);
}

void SendProgressBridge::moved(std::size_t file, std::int64_t bytes) {
    std::unique_lock guard(lock_);
    const auto found = underWay_.find(file);
    if (found == underWay_.end()) return;
    found->second.second = bytes;
    emitLocked(false, false, guard);
}

void SendProgressBridge::ended(std::size_t file, std::int64_t bytes) {
    std::unique_lock guard(lock_);
    underWay_.erase(file);
    ended_ += bytes;
    ++endedCount_;
    emitLocked(false, false, guard);
}

}  // namespace fernlatch::menu
