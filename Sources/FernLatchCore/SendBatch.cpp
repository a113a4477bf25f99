#include "FernLatchCore/SendBatch.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "Platform/CoreRuntime.h"
#include "Platform/Coroutines.h"
#include "Platform/WorkerStage.h"

namespace fernlatch {

void BatchObserver::started(std::size_t, const std::string&) {}
void BatchObserver::waking(std::size_t) {}
void BatchObserver::moved(std::size_t, std::int64_t) {}

namespace {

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
// What the files under way report to the batch's strand, and the wake of the batch's loop.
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

// One file's engine progress, handed to the observer; it also tells the batch when the phone accepted the
// file (its first progress call follows the phone's Resume).
class FileProgress : public SendProgress {
public:
    FileProgress(BatchObserver& observer, std::size_t file, std::function<void()> accepted)
        : observer_(observer), file_(file), accepted_(std::move(accepted)) {}

    void onWaking() override { observer_.waking(file_); }
    void onProgress(std::int64_t bytesSent, std::int64_t) override {
        if (accepted_) std::exchange(accepted_, nullptr)();
        observer_.moved(file_, bytesSent);
    }

private:
    BatchObserver& observer_;
    const std::size_t file_;
    std::function<void()> accepted_;  // the sending strand's only
};

// A file of the batch with its journal entry, or why it has none.
struct BatchFile {
    std::optional<JournaledFile> entry;
    std::exception_ptr unreadable;
};

// The batch's files with their journal entries, all made in one write. Blocking.
std::vector<BatchFile> enterInJournal(const std::vector<std::filesystem::path>& files, InFlightJournal& journal) {
    std::vector<BatchFile> batch(files.size());
    std::vector<JournalFile> identities;
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            batch[i].entry = JournaledFile{.path = files[i], .identity = identifyFile(files[i]), .transferId = {}};
            identities.push_back(batch[i].entry->identity);
        } catch (...) {
            batch[i].unreadable = std::current_exception();
        }
    }
    const std::vector<std::string> ids = journal.getOrCreateAll(identities);
    auto id = ids.begin();
    for (BatchFile& file : batch) {
        if (file.entry) file.entry->transferId = *id++;
    }
    return batch;
}

}  // namespace

asio::awaitable<void> sendBatch(std::vector<std::filesystem::path> files, PeerRecord phone,
                                platform::X25519PrivateKey staticKey, Bytes prologue, InFlightJournal journal,
                                BatchObserver& observer, BatchSettings settings) {
    const auto enter = [&] { return enterInJournal(files, journal); };
    std::vector<BatchFile> batch = co_await platform::onWorker(enter);

    const asio::any_io_executor strand = co_await asio::this_coro::executor;
    auto news = std::make_shared<BatchNews>(strand);
    auto offers = std::make_shared<OrderedOffers>(files.size());
    const auto cancelled = [&] { return settings.cancel && settings.cancel(); };
    const auto launch = [&](std::size_t i) {
        const JournaledFile& entry = *batch[i].entry;
        observer.started(i, entry.identity.name);
        std::function<void()> accepted = [strand, news] {
            asio::post(strand, [news] {
                news->accepted = true;
                news->wake();
            });
        };
        auto progress = std::make_shared<FileProgress>(observer, i, std::move(accepted));
        auto turns = std::make_shared<FileTurns>(offers, i);
        auto sending = sendJournaledFile(entry, phone, staticKey, prologue, settings.timings, settings.cancel, progress,
                                         turns.get(), settings.wake);
        asio::co_spawn(platform::CoreRuntime::shared().makeStrand(), std::move(sending),
                       [i, strand, news, turns](std::exception_ptr failure, SentFile sent) {
                           asio::post(strand, [i, news, failure, sent = std::move(sent)]() mutable {
                               std::optional<SentFile> taken;
                               if (!failure) taken = std::move(sent);
                               news->ended.push_back({i, std::move(taken), failure});
                               news->wake();
                           });
                       });
    };

    std::vector<JournalFile> taken;
    std::multiset<std::string> idsUnderWay;
    std::size_t next = 0;
    std::size_t underWay = 0;
    bool goOn = true;
    for (;;) {
        while (goOn && !cancelled() && next < files.size() && underWay < settings.filesInFlight &&
               (underWay == 0 || news->accepted)) {
            const BatchFile& file = batch[next];
            if (!file.entry) {
                news->ended.push_back({next, std::nullopt, file.unreadable});
            } else if (idsUnderWay.contains(file.entry->transferId)) {
                break;
            } else {
                idsUnderWay.insert(file.entry->transferId);
                launch(next);
            }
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
        const BatchFile& file = batch[ended.file];
        if (file.entry) idsUnderWay.erase(idsUnderWay.find(file.entry->transferId));
        offers->pass(ended.file);
        if (ended.sent) taken.push_back(file.entry->identity);
        if (!observer.ended(ended.file, ended.sent, ended.failure)) goOn = false;
    }
    if (!taken.empty()) {
        const auto clear = [&] { journal.completeAll(taken); };
        co_await platform::onWorker(clear);
    }
}

}  // namespace fernlatch
