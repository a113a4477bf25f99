#include "FernLatchCore/SendBatch.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "FernLatchCore/PhoneConnections.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Coroutines.h"
#include "Platform/Net/TimerDuration.h"
#include "Platform/WorkerStage.h"

namespace fernlatch {

void BatchObserver::started(std::size_t, const std::string&) {}
void BatchObserver::waking(std::size_t) {}
void BatchObserver::answered(std::size_t) {}
void BatchObserver::moved(std::size_t, std::int64_t) {}
void BatchObserver::putBack(std::size_t) {}
void BatchObserver::waitingForFiles(bool) {}

PhoneLanes::Lane::~Lane() {
    if (lanes_ != nullptr) lanes_->release(phone_);
}

asio::awaitable<std::optional<PhoneLanes::Lane>> PhoneLanes::take(std::string phone,
                                                                  std::shared_ptr<SendCancel> cancel) {
    const auto executor = co_await asio::this_coro::executor;
    // Shared with the wakes, which may still be posted when this wait has ended.
    const auto timer = std::make_shared<platform::Timer>(executor, platform::Timer::time_point::max());
    const auto wake = [executor, timer] { asio::post(executor, [timer] { timer->cancel(); }); };
    std::uint64_t id = 0;
    {
        const std::lock_guard guard(lock_);
        Phone& lane = phones_[phone];
        if (!lane.held) {
            lane.held = true;
            co_return Lane(this, phone);
        }
        id = nextWaiter_++;
        lane.waiters.push_back({.id = id, .wake = wake});
    }
    const SendCancel::Registration stopping = cancel ? cancel->onCancel(wake) : SendCancel::Registration();
    for (;;) {
        {
            const std::lock_guard guard(lock_);
            auto& waiters = phones_[phone].waiters;
            const auto waiter = std::ranges::find(waiters, id, &Waiter::id);
            if (waiter->granted || (cancel && cancel->cancelled())) {
                const bool granted = waiter->granted;
                waiters.erase(waiter);
                if (granted) co_return Lane(this, phone);
                co_return std::nullopt;
            }
        }
        timer->expires_at(platform::Timer::time_point::max());
        co_await timer->async_wait();
    }
}

void PhoneLanes::release(const std::string& phone) {
    std::function<void()> wake;
    {
        const std::lock_guard guard(lock_);
        const auto lane = phones_.find(phone);
        if (lane == phones_.end()) return;
        const auto next = std::ranges::find(lane->second.waiters, false, &Waiter::granted);
        if (next == lane->second.waiters.end()) {
            phones_.erase(lane);
            return;
        }
        next->granted = true;
        wake = next->wake;
    }
    wake();
}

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

// What the files under way, the batch's files and the cancel report to the batch's strand, and the wake
// of the batch's loop.
struct BatchNews {
    struct Ended {
        std::size_t file;
        std::optional<SentFile> sent;
        std::exception_ptr failure;
    };

    explicit BatchNews(const asio::any_io_executor& executor) : signal(executor, platform::Timer::time_point::max()) {}

    platform::Timer signal;
    bool woken = false;  // a wake came while the loop was not waiting
    std::deque<Ended> ended;
    // The files under way the phone accepted (their first progress call follows the phone's Resume).
    std::set<std::size_t> accepted;
    bool anyAccepted = false;  // the phone accepted a file of the batch
    // The files under way that sent all they had and wait for the phone's end.
    std::set<std::size_t> allSent;

    void wake() {
        woken = true;
        signal.cancel();
    }
};

// One file's engine progress, handed to the observer; it also tells the batch when the phone accepted the
// file and when the file sent all it had.
class FileProgress : public SendProgress {
public:
    FileProgress(BatchObserver& observer, std::size_t file, std::function<void()> accepted,
                 std::function<void()> allSent)
        : observer_(observer), file_(file), accepted_(std::move(accepted)), allSent_(std::move(allSent)) {}

    void onWaking() override { observer_.waking(file_); }
    void onHandshakeComplete() override { observer_.answered(file_); }
    void onProgress(std::int64_t bytesSent, std::int64_t) override {
        if (accepted_) std::exchange(accepted_, nullptr)();
        observer_.moved(file_, bytesSent);
    }
    void onAllSent() override { allSent_(); }

private:
    BatchObserver& observer_;
    const std::size_t file_;
    std::function<void()> accepted_;  // the sending strand's only
    const std::function<void()> allSent_;
};

// A file of the batch with its journal entry, or why it has none.
struct BatchFile {
    std::optional<JournaledFile> entry;
    std::exception_ptr unreadable;
};

// A file of the batch while the workers identify it.
struct Identifying {
    std::filesystem::path path;
    std::shared_ptr<const platform::Folder> folder;
    bool absent = false;  // the share helper passed it over
    BatchFile file;
};

// Files [from, to) of the batch identified on the workers in order, each within `limit`, and entered in the
// journal in one write. A file whose disk does not answer within the limit ends there, unreadable with
// SendError fileStalled, and the files after it are left out of what this gives; its worker is left to end
// on its own. A cancel of the calling coroutine (Asio's) ends the wait for a file at once.
asio::awaitable<std::vector<BatchFile>> enterInJournal(const BatchFiles& files, std::size_t from, std::size_t to,
                                                       std::chrono::duration<double> limit, InFlightJournal journal) {
    constexpr std::size_t identifiedAhead = 32;
    platform::WorkerStage<Identifying> identify(
        [](Identifying& item) {
            try {
                if (item.absent) throw SendError::fileMissing(item.path.string());
                item.file.entry = identifyFile(item.path, item.folder);
            } catch (...) {
                item.file.unreadable = std::current_exception();
            }
        },
        identifiedAhead, platform::WorkerPool::Lane::general, platform::StepOwnership::owns);
    std::vector<BatchFile> entered;
    std::size_t handed = from;
    const auto handNext = [&] {
        identify.hand({.path = files.file(handed),
                       .folder = files.folder(),
                       .absent = files.state(handed) == BatchFiles::State::absent,
                       .file = {}});
        ++handed;
    };
    while (handed < to && identify.outstanding() < identifiedAhead) handNext();
    while (identify.outstanding() > 0) {
        const auto deadline = std::chrono::steady_clock::now() + platform::timerDuration(limit);
        std::optional<Identifying> identified = co_await identify.takeBefore(deadline);
        if (!identified) {
            const std::filesystem::path& stalled = files.file(from + entered.size());
            entered.push_back({.entry = std::nullopt,
                               .unreadable = std::make_exception_ptr(SendError::fileStalled(stalled.string()))});
            break;
        }
        entered.push_back(std::move(identified->file));
        if (handed < to) handNext();
    }
    std::vector<JournalFile> identities;
    for (const BatchFile& file : entered) {
        if (file.entry) identities.push_back(file.entry->identity);
    }
    const auto enter = [&] { return journal.getOrCreateAll(identities); };
    const std::vector<std::string> ids = co_await platform::onWorker(enter);
    auto id = ids.begin();
    for (BatchFile& file : entered) {
        if (file.entry) file.entry->transferId = *id++;
    }
    co_return entered;
}

// What a file's failure says of the phone.
enum class FailureKind {
    refusal,     // the phone or the file decided it (a decline, a removal, another key, a file gone or stalled): final
    connection,  // the connection failed: the phone's pace, or a fault that another try may not meet
    gone,        // the phone could not be reached even after the connect's tries, or its TCP stopped answering
};

FailureKind kindOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SendError& error) {
        switch (error.errorCase()) {
        case SendErrorCase::network:
            return FailureKind::gone;
        case SendErrorCase::channel:
            return error.what() == std::string_view(WireConnectionError::silent().what()) ? FailureKind::gone
                                                                                          : FailureKind::connection;
        case SendErrorCase::noiseHandshakeFailed:
        case SendErrorCase::unanswered:
            return FailureKind::connection;
        case SendErrorCase::fileMissing:
        case SendErrorCase::fileRead:
        case SendErrorCase::fileStalled:
        case SendErrorCase::fileChanged:
        case SendErrorCase::unexpectedFrame:
        case SendErrorCase::malformedResume:
        case SendErrorCase::unauthorizedPeer:
        case SendErrorCase::cancelled:
        case SendErrorCase::peerRemoved:
        case SendErrorCase::declined:
            break;
        }
        return FailureKind::refusal;
    } catch (...) {
        return FailureKind::connection;
    }
}

// One run of a batch, on the batch's strand: its steps, and what it knows between them.
class BatchRun {
public:
    BatchRun(std::shared_ptr<BatchFiles> files, PeerRecord phone, platform::X25519PrivateKey staticKey, Bytes prologue,
             InFlightJournal journal, BatchObserver& observer, BatchSettings settings,
             const asio::any_io_executor& strand)
        : files_(std::move(files)), phone_(std::move(phone)), staticKey_(std::move(staticKey)),
          prologue_(std::move(prologue)), journal_(std::move(journal)), observer_(observer),
          settings_(std::move(settings)), strand_(strand), news_(std::make_shared<BatchNews>(strand)),
          offers_(std::make_shared<OrderedOffers>(files_->size())), inFlight_(settings_.filesInFlight),
          connections_(std::max(settings_.filesInFlight, kPhoneConnections)) {}

    asio::awaitable<void> run() {
        const auto wake = [strand = strand_, news = news_] { asio::post(strand, [news] { news->wake(); }); };
        const BatchFiles::Watch watching = files_->watch(wake);
        const PhoneConnections::Watch messages = phones_.watch(phone_.peer_pubkey, wake);
        const SendCancel::Registration stopping =
            settings_.cancel ? settings_.cancel->onCancel(wake) : SendCancel::Registration();
        for (;;) {
            if (news_->anyAccepted && !taking_) taking_ = phones_.batchTaking(phone_.peer_pubkey);
            // A cancelled batch starts nothing more: the next batch to the phone need not wait for the files
            // still under way to end.
            if (cancelled()) lane_.reset();
            co_await enterSettled();
            co_await startWhatMay();
            if (underWay_ == 0 && !moreToCome()) break;
            if (news_->ended.empty()) {
                co_await awaitNews();
                continue;
            }
            handleEnd();
        }
        lane_.reset();
        taking_ = PhoneConnections::Mark();
        co_await clearTaken();
    }

private:
    bool cancelled() const { return settings_.cancel && settings_.cancel->cancelled(); }

    // Whether a file may still start, now or once it is ready; none after one whose disk did not answer.
    bool moreToCome() const {
        const std::size_t last = diskStalled_ ? entered_.size() : files_->size();
        return goOn_ && !cancelled() && (!retry_.empty() || next_ < last);
    }

    // The next file to start, when it may start now: one offered again first, else the next in order once
    // it has its entry. A file that sent all it had no longer counts against inFlight_, so that the next
    // file's connect, handshake and offer overlap its last round trip, within connections_.
    // No file starts while a message waits for a connection to the phone.
    std::optional<std::size_t> nextToStart() const {
        const std::size_t sending = underWay_ - news_->allSent.size();
        if (!goOn_ || cancelled() || sending >= inFlight_ || underWay_ >= connections_ ||
            (underWay_ > 0 && !news_->anyAccepted) || phones_.messagesWaiting(phone_.peer_pubkey) > 0) {
            return std::nullopt;
        }
        if (!retry_.empty()) return *retry_.begin();
        if (next_ < entered_.size()) return next_;
        return std::nullopt;
    }

    // Enters the files settled since the last look in the journal, in one write; a cancel ends it at once.
    // Once a file's disk did not answer, no further file is looked at: the batch ends at that file's turn.
    asio::awaitable<void> enterSettled() {
        const std::size_t settled = files_->settled();
        if (settled == entered_.size() || !moreToCome() || diskStalled_) co_return;
        std::vector<BatchFile> entered;
        try {
            entered = co_await untilCancelled(
                enterInJournal(*files_, entered_.size(), settled, settings_.timings.readTimeout, journal_),
                settings_.cancel);
        } catch (const std::system_error&) {
            if (!cancelled()) throw;
            co_return;
        }
        diskStalled_ = entered_.size() + entered.size() < settled;
        std::move(entered.begin(), entered.end(), std::back_inserter(entered_));
    }

    // Starts the files that may start, taking the phone's lane first when none is under way.
    asio::awaitable<void> startWhatMay() {
        for (std::optional<std::size_t> file = nextToStart(); file; file = nextToStart()) {
            const BatchFile& entry = entered_[*file];
            if (entry.entry && idsUnderWay_.contains(entry.entry->transferId)) break;
            if (underWay_ == 0 && !(co_await holdLane())) break;
            if (retry_.erase(*file) == 0) ++next_;
            ++underWay_;
            if (!entry.entry) {
                news_->ended.push_back({*file, std::nullopt, entry.unreadable});
            } else {
                idsUnderWay_.insert(entry.entry->transferId);
                launch(*file);
            }
        }
        waiting(underWay_ == 0 && moreToCome() && retry_.empty() && next_ >= entered_.size());
    }

    // The phone's lane, when the batch has lanes to take turns in; false when a cancel came first.
    asio::awaitable<bool> holdLane() {
        if (!settings_.lanes || lane_) co_return true;
        std::optional<PhoneLanes::Lane> taken = co_await settings_.lanes->take(phone_.peer_pubkey, settings_.cancel);
        if (!taken) co_return false;
        lane_.emplace(std::move(*taken));
        co_return true;
    }

    // Tells the observer whether the batch waits for a file still coming, with none under way; it gives up
    // the phone's lane meanwhile, and no longer takes the phone for awake: it may sleep before the next file
    // comes, which then goes alone until the phone accepts it, as the batch's first did.
    void waiting(bool now) {
        if (now) {
            lane_.reset();
            taking_ = PhoneConnections::Mark();
            news_->anyAccepted = false;
        }
        if (now == waiting_) return;
        waiting_ = now;
        observer_.waitingForFiles(now);
    }

    void launch(std::size_t file) {
        const JournaledFile& entry = *entered_[file].entry;
        observer_.started(file, entry.identity.name);
        // A call from the file's strand that notes news of the file on the batch's strand and wakes the batch.
        const auto telling = [strand = strand_, news = news_](auto note) -> std::function<void()> {
            return [strand, news, note] {
                asio::post(strand, [news, note] {
                    note(*news);
                    news->wake();
                });
            };
        };
        std::function<void()> accepted = telling([file](BatchNews& news) {
            news.accepted.insert(file);
            news.anyAccepted = true;
        });
        std::function<void()> allSent = telling([file](BatchNews& news) { news.allSent.insert(file); });
        auto progress = std::make_shared<FileProgress>(observer_, file, std::move(accepted), std::move(allSent));
        auto turns = std::make_shared<FileTurns>(offers_, file);
        auto sending = sendJournaledFile(entry, phone_, staticKey_, prologue_, settings_.timings, settings_.cancel,
                                         progress, turns.get(), settings_.wake);
        asio::co_spawn(platform::CoreRuntime::shared().makeStrand(), std::move(sending),
                       [file, strand = strand_, news = news_, turns](std::exception_ptr failure, SentFile sent) {
                           asio::post(strand, [file, news, failure, sent = std::move(sent)]() mutable {
                               std::optional<SentFile> taken;
                               if (!failure) taken = std::move(sent);
                               news->ended.push_back({file, std::move(taken), failure});
                               news->wake();
                           });
                       });
    }

    asio::awaitable<void> awaitNews() {
        if (!news_->woken) {
            news_->signal.expires_at(platform::Timer::time_point::max());
            co_await news_->signal.async_wait();
        }
        news_->woken = false;
    }

    void handleEnd() {
        const BatchNews::Ended ended = std::move(news_->ended.front());
        news_->ended.pop_front();
        --underWay_;
        const bool accepted = news_->accepted.erase(ended.file) > 0;
        news_->allSent.erase(ended.file);
        const BatchFile& file = entered_[ended.file];
        if (file.entry) idsUnderWay_.erase(idsUnderWay_.find(file.entry->transferId));
        offers_->pass(ended.file);
        if (offerAgain(ended, accepted)) return;
        if (ended.sent) taken_.push_back(file.entry->identity);
        if (!observer_.ended(ended.file, ended.sent, ended.failure)) goOn_ = false;
    }

    // Whether a file that failed goes again later, after those offered since. A connection the phone turned
    // away or left waiting before it accepted the file, while it accepted others of the batch that are
    // still under way, is its pace: the batch then keeps no more files under way than the phone took at
    // once. Any other failure but a refusal or a phone gone is offered once more while the phone takes
    // other files of the batch.
    bool offerAgain(const BatchNews::Ended& ended, bool accepted) {
        if (ended.sent || cancelled()) return false;
        const FailureKind kind = kindOf(ended.failure);
        if (kind == FailureKind::refusal) return false;
        const bool othersUnderWay = !news_->accepted.empty();
        if (!accepted && othersUnderWay) {
            inFlight_ = std::max<std::size_t>(1, std::min(inFlight_, news_->accepted.size()));
            connections_ = inFlight_;
        } else if (kind == FailureKind::gone || !(othersUnderWay || !taken_.empty()) ||
                   !failedOnce_.insert(ended.file).second) {
            return false;
        }
        retry_.insert(ended.file);
        observer_.putBack(ended.file);
        return true;
    }

    asio::awaitable<void> clearTaken() {
        if (taken_.empty()) co_return;
        const auto clear = [&] { journal_.completeAll(taken_); };
        co_await platform::onWorker(clear);
    }

    const std::shared_ptr<BatchFiles> files_;
    const PeerRecord phone_;
    const platform::X25519PrivateKey staticKey_;
    const Bytes prologue_;
    InFlightJournal journal_;
    BatchObserver& observer_;
    const BatchSettings settings_;
    const asio::any_io_executor strand_;
    const std::shared_ptr<BatchNews> news_;
    const std::shared_ptr<OrderedOffers> offers_;
    PhoneConnections& phones_ = PhoneConnections::shared();

    std::vector<BatchFile> entered_;    // the files settled so far, with their journal entries
    std::size_t next_ = 0;              // the first file in order not started yet
    std::set<std::size_t> retry_;       // files to offer again, before the next in order
    std::set<std::size_t> failedOnce_;  // files offered again after a failure of their own
    std::size_t underWay_ = 0;
    std::size_t inFlight_;     // files at most that have not sent all they had
    std::size_t connections_;  // files at most under way: what the phone admits at once
    bool goOn_ = true;
    bool diskStalled_ = false;  // a file's disk did not answer while the batch looked at it
    bool waiting_ = false;
    std::optional<PhoneLanes::Lane> lane_;
    PhoneConnections::Mark taking_;  // from the phone's acceptance of a file until the batch waits for files
    std::multiset<std::string> idsUnderWay_;
    std::vector<JournalFile> taken_;
};

}  // namespace

asio::awaitable<void> sendBatch(std::shared_ptr<BatchFiles> files, PeerRecord phone,
                                platform::X25519PrivateKey staticKey, Bytes prologue, InFlightJournal journal,
                                BatchObserver& observer, BatchSettings settings) {
    const asio::any_io_executor strand = co_await asio::this_coro::executor;
    BatchRun run(std::move(files), std::move(phone), std::move(staticKey), std::move(prologue), std::move(journal),
                 observer, std::move(settings), strand);
    co_await run.run();
}

asio::awaitable<void> sendBatch(std::vector<std::filesystem::path> files, PeerRecord phone,
                                platform::X25519PrivateKey staticKey, Bytes prologue, InFlightJournal journal,
                                BatchObserver& observer, BatchSettings settings) {
    co_await sendBatch(std::make_shared<BatchFiles>(std::move(files)), std::move(phone), std::move(staticKey),
                       std::move(prologue), std::move(journal), observer, std::move(settings));
}

}  // namespace fernlatch
