#include "FernLatchMenu/Services/SendJob.h"

#include <QPointer>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <set>
#include <system_error>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchCore/InFlightJournal.h"
#include "FernLatchCore/SendError.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/SendTexts.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Coroutines.h"
#include "Platform/Log.h"
#include "Platform/WorkerStage.h"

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

// The offer turns of one phone's files (SendTurns, SendTransfer.h): file i is offered once every file
// before it was offered or ended. Any thread; a waiting file is woken on its own executor.
class OrderedOffers {
public:
    explicit OrderedOffers(std::size_t count) : passed_(count, false) {}

    asio::awaitable<void> awaitTurn(std::size_t file) {
        platform::Timer wake(co_await asio::this_coro::executor, platform::Timer::time_point::max());
        {
            std::lock_guard guard(lock_);
            if (next_ >= file) co_return;
            // Runs on this coroutine's executor, which cannot end the wait before it runs: the timer lives.
            waiters_.emplace(file, [&wake] { asio::post(wake.get_executor(), [&wake] { wake.cancel(); }); });
        }
        co_await wake.async_wait();
    }

    // File `file` was offered or will not be.
    void pass(std::size_t file) {
        std::vector<std::function<void()>> woken;
        {
            std::lock_guard guard(lock_);
            if (passed_[file]) return;
            passed_[file] = true;
            while (next_ < passed_.size() && passed_[next_]) ++next_;
            for (auto waiter = waiters_.begin(); waiter != waiters_.end() && waiter->first <= next_;) {
                woken.push_back(std::move(waiter->second));
                waiter = waiters_.erase(waiter);
            }
        }
        for (const auto& wake : woken) wake();
    }

private:
    std::mutex lock_;
    std::vector<bool> passed_;  // under lock_
    std::size_t next_ = 0;      // the first file neither offered nor ended, under lock_
    std::multimap<std::size_t, std::function<void()>> waiters_;  // under lock_
};

// One file's view of the phone's offer turns.
class FileTurns : public SendTurns {
public:
    FileTurns(std::shared_ptr<OrderedOffers> offers, std::size_t file) : offers_(std::move(offers)), file_(file) {}

    asio::awaitable<void> awaitOfferTurn() override { co_await offers_->awaitTurn(file_); }
    void offered() override { offers_->pass(file_); }

private:
    const std::shared_ptr<OrderedOffers> offers_;
    const std::size_t file_;
};

// One file's engine progress, handed to its phone's bridge; it also says when the phone accepted the file
// (its first progress call follows the phone's Resume). Until the phone has accepted a file, one file at a
// time is under way: a phone that sleeps is woken once, and one that declines or fails the first file
// gets no further connection.
class FileProgress : public SendProgress {
public:
    FileProgress(std::shared_ptr<SendProgressBridge> bridge, std::size_t file, std::function<void()> accepted)
        : bridge_(std::move(bridge)), file_(file), accepted_(std::move(accepted)) {}

    void onWaking() override { bridge_->waking(file_); }
    void onProgress(std::int64_t bytesSent, std::int64_t) override {
        if (accepted_) std::exchange(accepted_, nullptr)();
        bridge_->moved(file_, bytesSent);
    }

private:
    const std::shared_ptr<SendProgressBridge> bridge_;
    const std::size_t file_;
    std::function<void()> accepted_;  // the sending strand's only
};

// A file of a phone's batch.
struct BatchFile {
    enum class State { waiting, underWay, sent, gone, failed };

    std::optional<JournaledFile> entry;  // empty when the file could not be read for the journal
    std::exception_ptr unreadable;       // why
    State state = State::waiting;
};

// What the files under way report to the job's strand, and the wake of the job's loop.
struct BatchNews {
    struct Ended {
        std::size_t file;
        std::optional<SentFile> sent;
        std::exception_ptr failure;
    };

    explicit BatchNews(const asio::any_io_executor& executor) : signal(executor, platform::Timer::time_point::max()) {}

    platform::Timer signal;
    std::deque<Ended> ended;
    bool accepted = false;  // the phone accepted a file of the batch

    void wake() { signal.cancel(); }
};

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

    // The batch's files with their journal entries, all made in one write. Runs on a worker.
    std::vector<BatchFile> enterInJournal() const {
        std::vector<BatchFile> batch(request.files.size());
        std::vector<JournalFile> identities;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            try {
                const fs::path& path = request.files[i];
                batch[i].entry = JournaledFile{.path = path, .identity = identifyFile(path), .transferId = {}};
                identities.push_back(batch[i].entry->identity);
            } catch (...) {
                batch[i].unreadable = std::current_exception();
            }
        }
        const std::vector<std::string> ids = InFlightJournal(journal).getOrCreateAll(identities);
        auto id = ids.begin();
        for (BatchFile& file : batch) {
            if (file.entry) file.entry->transferId = *id++;
        }
        return batch;
    }

    // Starts file `i` on a strand of its own; its end is reported to `news` on the job's strand.
    void launch(std::size_t i, BatchFile& file, const PeerRecord& phone, const platform::X25519PrivateKey& key,
                const std::shared_ptr<BatchNews>& news, const std::shared_ptr<OrderedOffers>& turns,
                const std::shared_ptr<SendProgressBridge>& bridge) {
        file.state = BatchFile::State::underWay;
        bridge->started(i, file.entry->identity.name);
        const asio::any_io_executor jobStrand = news->signal.get_executor();
        std::function<void()> accepted = [jobStrand, news] {
            asio::post(jobStrand, [news] {
                news->accepted = true;
                news->wake();
            });
        };
        auto progress = std::make_shared<FileProgress>(bridge, i, std::move(accepted));
        auto fileTurns = std::make_shared<FileTurns>(turns, i);
        std::function<bool()> cancelCheck = [flag = request.cancel] { return flag->load(); };
        auto sending = sendJournaledFile(*file.entry, phone, key, LocalIdentity::prologue(), SendTimings(),
                                         std::move(cancelCheck), progress, fileTurns.get());
        asio::co_spawn(platform::CoreRuntime::shared().makeStrand(), std::move(sending),
                       [i, jobStrand, news, fileTurns](std::exception_ptr failure, SentFile sent) {
                           asio::post(jobStrand, [i, news, failure, sent = std::move(sent)]() mutable {
                               std::optional<SentFile> taken;
                               if (!failure) taken = std::move(sent);
                               news->ended.push_back({i, std::move(taken), failure});
                               news->wake();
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
        const std::string name = part.name;
        const std::vector<fs::path>& files = request.files;
        const auto enter = [this] { return enterInJournal(); };
        std::vector<BatchFile> batch = co_await platform::onWorker(enter);

        auto news = std::make_shared<BatchNews>(co_await asio::this_coro::executor);
        auto turns = std::make_shared<OrderedOffers>(files.size());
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
        std::optional<Why> stop;
        std::optional<SendError> refusal;
        std::vector<JournalFile> taken;
        std::multiset<std::string> idsUnderWay;
        std::size_t next = 0;
        std::size_t underWay = 0;
        for (;;) {
            while (!stop && !cancelled() && next < files.size() && underWay < SendJob::filesInFlight &&
                   (underWay == 0 || news->accepted)) {
                BatchFile& file = batch[next];
                if (!file.entry) {
                    news->ended.push_back({next, std::nullopt, file.unreadable});
                    ++next;
                    ++underWay;
                    continue;
                }
                // Two connections with one transfer would take it over from each other on the phone.
                if (idsUnderWay.contains(file.entry->transferId)) break;
                idsUnderWay.insert(file.entry->transferId);
                launch(next, file, part.phone, key, news, turns, bridge);
                ++next;
                ++underWay;
            }
            if (underWay == 0) break;
            if (news->ended.empty()) {
                news->signal.expires_at(platform::Timer::time_point::max());
                co_await news->signal.async_wait();
                continue;
            }
            const BatchNews::Ended ended = std::move(news->ended.front());
            news->ended.pop_front();
            --underWay;
            BatchFile& file = batch[ended.file];
            if (file.entry) idsUnderWay.erase(idsUnderWay.find(file.entry->transferId));
            turns->pass(ended.file);
            if (ended.sent) {
                file.state = BatchFile::State::sent;
                bridge->ended(ended.file, sizes[ended.file]);
                taken.push_back(file.entry->identity);
                ++part.filesSent;
                ++outcome.filesSent;
                outcome.bytesSent += ended.sent->bytesSent;
                onMain([path = files[ended.file], count = ended.sent->bytesSent,
                        phone = part.phone](SendJob::Listener& live) { live.fileSent(path, count, phone); });
                continue;
            }
            bridge->ended(ended.file, 0);
            file.state = BatchFile::State::failed;
            if (cancelled()) continue;
            logger.error("send failed \u2192 " + part.phone.peer_hostname + ": <private>");
            std::string message;
            std::optional<SendError> refused;
            const Why why = classify(ended.failure, files[ended.file], message, refused, name);
            outcome.lastFailure = SendJob::Failure{message, name};
            switch (why) {
            case Why::fileGone:
                file.state = BatchFile::State::gone;
                outcome.lastGone = outcome.lastFailure;
                break;
            case Why::refused:
                outcome.lastRefusal = outcome.lastFailure;
                if (!refusal) refusal = refused;
                stop = stop.value_or(Why::refused);
                break;
            case Why::unreached:
                stop = stop.value_or(Why::unreached);
                break;
            }
        }
        if (!taken.empty()) {
            const auto clear = [&] { InFlightJournal(journal).completeAll(taken); };
            co_await platform::onWorker(clear);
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
                const auto state = batch[i].state;
                if (state != BatchFile::State::sent && state != BatchFile::State::gone)
                    part.missing.push_back(files[i]);
            }
        }
        co_return true;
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
    for (const fs::path& file : files) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        sizes.push_back(error ? 0 : static_cast<std::int64_t>(size));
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
