// A batch of files to one phone, several under way at once: the way the program sends more than one file.
//
//     class Card : public BatchObserver { ... };             // what the caller makes of each file
//     co_await sendBatch(files, phone, key, prologue, InFlightJournal(path), card, {.cancel = stop});
//
// The files come as BatchFiles (BatchFiles.h): each goes as soon as it is ready, in their order, and the
// batch waits for the next while a share helper still copies it; a file left out ends at its turn with
// SendError fileMissing, without a connection. The files ready together are entered in the journal together
// (one write) before their first connection, and the entries of those the phone took are cleared together
// (one write) at the end; an entry left by a crash between the two only makes the next send of that file
// start from the beginning. Up to filesInFlight files that have not yet sent all they had are under way at
// once, each on a connection of its own through sendJournaledFile, so that the next files' connects,
// handshakes and offers overlap the bytes of the ones before; a file that sent its last bytes and Done makes
// room for the next, whose connect, handshake and offer then overlap its last round trip, but never beyond
// kPhoneConnections connections, what a phone takes from one computer at once. Seven, then: the eighth
// connection is only ever a file's last round trip (its bytes leave the send buffer as the link takes them,
// SendTransfer.h), so a one-off message that finds the phone's eight taken waits for about that file's end
// (OneOff.h). A fresh connection costs some four round trips besides its bytes and starts in TCP's slow
// start; on a 40 ms link, 200 × 2 MiB took 1.35 times as long as bare connections eight at once with seven
// files and no overlap, 1.35 times with six and the overlap, and 1.1 to 1.2 times with seven and the overlap
// (LinkBench). Until the phone has accepted a file of the batch, one file at a time goes: a sleeping phone is
// woken once, and a phone that declines or fails its first file is offered no other. The phone is offered the
// files in their order; each lands as soon as its bytes are in, so a small file may land before a large one
// offered before it (holding a Done back until the earlier file landed would cost a round trip per file). Two
// files with one transfer id (the same file twice) never go at once: the phone would take one over for the
// other.
//
// Once the phone accepted a file, the batch marks it as taking files (PhoneConnections.h) until the batch
// ends or waits for a file still coming with none under way: its connects then get the handshake's limit and
// no wake, and a message for the phone (a clipboard text, an unpair notice) waits for a connection of its
// own, while the batch starts no further file.
//
// A phone that takes fewer connections at once than the batch opens refuses the others, closes them before
// their handshake ends, or leaves them waiting in their handshake or for its answer to the offer. Such a file,
// failed before the phone accepted it while the phone is taking other files of the batch, is not the phone's
// failure but its pace: the file is offered again later, after those offered since, and from then on the
// batch keeps no more files under way than the phone took at once, down to one. Any other failure of a file
// (not a refusal, a file gone, or a phone gone: a connect that failed even after its tries, or a TCP that
// stopped answering) while the phone takes or took other files of the batch is offered again once in the
// same way; its second failure is the file's end.
//
// With `lanes`, one batch at a time sends to each phone (PhoneLanes): a batch takes the phone's lane before
// it starts a file with none under way, and gives it up when none is under way and its next file is still
// coming, so that a batch whose helper is slow to copy holds no other batch to the phone back.
//
// The observer hears on the batch's strand each file's start, each file's end, whose answer says whether the
// batch starts any further file, a file put back to be offered again, and whether the batch waits for a file
// still coming with none under way. A file's wake, the phone's answer to its handshake and its position come
// from the file's own strand: those of several files may come at once, from several threads and alongside the
// batch's own calls, so waking, answered and moved must be thread-safe. Files under way when the answer is no
// still end as they end and are reported. A file that cannot be read for the journal ends at its turn with
// its error (SendError fileMissing or fileRead), without a connection; one whose disk does not answer within
// the timings' readTimeout ends so with fileStalled, and no file after it is started. A cancel (SendCancel)
// ends every file under way at once (each ends with SendError cancelled) and every wait of the batch's own,
// on the files' disk among them; the batch starts no further file and gives up the phone's lane at once.
//
// Must run on a strand (CoreRuntime::spawn gives one); every file runs on a strand of its own.
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchCore/BatchFiles.h"
#include "FernLatchCore/FcmWake.h"
#include "FernLatchCore/InFlightJournal.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/SendCancel.h"
#include "FernLatchCore/SendTransfer.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"

namespace fernlatch {

class BatchObserver {
public:
    virtual ~BatchObserver() = default;

    virtual void started(std::size_t file, const std::string& name);
    virtual void waking(std::size_t file);
    // The phone answered the file's handshake: it was reached.
    virtual void answered(std::size_t file);
    // How much of the file the phone holds.
    virtual void moved(std::size_t file, std::int64_t bytes);
    // The file's end: what the phone took, or why it did not. False: start no further file.
    virtual bool ended(std::size_t file, const std::optional<SentFile>& sent, std::exception_ptr failure) = 0;
    // The file did not go this time (the phone's pace, or a failure it gets a second try after): it is
    // offered again later, and is not under way meanwhile.
    virtual void putBack(std::size_t file);
    // True: the batch has no file under way and waits for its next file, still coming; false: it goes on.
    virtual void waitingForFiles(bool waiting);
};

// One batch at a time to each phone: the batches that send to one phone take turns, in the order they
// asked. Thread-safe; it must outlive the lanes it gave out.
class PhoneLanes {
public:
    // The phone held for one batch until this goes. Move-only.
    class Lane {
    public:
        Lane(Lane&& other) noexcept : lanes_(std::exchange(other.lanes_, nullptr)), phone_(std::move(other.phone_)) {}
        Lane& operator=(Lane&&) = delete;
        Lane(const Lane&) = delete;
        Lane& operator=(const Lane&) = delete;
        ~Lane();

    private:
        friend class PhoneLanes;
        Lane(PhoneLanes* lanes, std::string phone) : lanes_(lanes), phone_(std::move(phone)) {}

        PhoneLanes* lanes_;
        std::string phone_;
    };

    // The lane of the phone of key `phone` once it is the caller's turn, on the calling coroutine's
    // executor; nothing when `cancel` (which may be null) came first.
    asio::awaitable<std::optional<Lane>> take(std::string phone, std::shared_ptr<SendCancel> cancel);

private:
    struct Waiter {
        std::uint64_t id;
        std::function<void()> wake;
        bool granted = false;
    };
    struct Phone {
        bool held = false;
        std::deque<Waiter> waiters;
    };

    void release(const std::string& phone);

    std::mutex lock_;
    std::map<std::string, Phone> phones_;  // under lock_; a phone without a holder or waiter has no entry
    std::uint64_t nextWaiter_ = 1;         // under lock_
};

// Files under way to one phone at once that have not sent all they had, unless a caller says otherwise.
inline constexpr std::size_t kFilesInFlight = 7;
// The connections a phone takes from one computer at once.
inline constexpr std::size_t kPhoneConnections = 8;

struct BatchSettings {
    std::size_t filesInFlight = kFilesInFlight;
    SendTimings timings;
    std::shared_ptr<SendCancel> cancel;
    FcmWake::Settings wake = FcmWake::defaultSettings();
    std::shared_ptr<PhoneLanes> lanes = nullptr;  // none: the batch takes no turns
};

asio::awaitable<void> sendBatch(std::shared_ptr<BatchFiles> files, PeerRecord phone,
                                platform::X25519PrivateKey staticKey, Bytes prologue, InFlightJournal journal,
                                BatchObserver& observer, BatchSettings settings = {});

// A batch of files that are all there.
asio::awaitable<void> sendBatch(std::vector<std::filesystem::path> files, PeerRecord phone,
                                platform::X25519PrivateKey staticKey, Bytes prologue, InFlightJournal journal,
                                BatchObserver& observer, BatchSettings settings = {});

}  // namespace fernlatch
