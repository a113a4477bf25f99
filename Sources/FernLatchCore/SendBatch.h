// A batch of files to one phone, several under way at once: the way the program sends more than one file.
//
//     class Card : public BatchObserver { ... };             // what the caller makes of each file
//     co_await sendBatch(files, phone, key, prologue, InFlightJournal(path), card, {.cancel = stop});
//
// The files are entered in the journal together (one write) before the first connection, and the entries
// of those the phone took are cleared together (one write) at the end; an entry left by a crash between
// the two only makes the next send of that file start from the beginning. Up to filesInFlight files are
// under way at once, each on a connection of its own through sendJournaledFile, so that the next files'
// connects, handshakes and offers overlap the bytes of the ones before; a phone takes several connections
// of one computer (eight), and six leave room for a one-off message and an unpair notice. Six, not four:
// a fresh connection costs some four round trips besides its bytes, so on a 40 ms link four at once still
// spend more than a round trip per small file, six less (LinkBench). Until the phone has accepted a
// file of the batch, one file at a time goes: a sleeping phone is woken once, and a phone that declines or
// fails its first file is offered no other. The phone is offered the files in their order; each lands as
// soon as its bytes are in, so a small file may land before a large one offered before it (holding a Done
// back until the earlier file landed would cost a round trip per file). Two files with one transfer id
// (the same file twice) never go at once: the phone would take one over for the other.
//
// The observer hears, on the batch's strand: each file's start, its wake and its position (from the
// file's own strand: these three may come from several threads at once, and must be thread-safe), and
// each file's end, whose answer says whether the batch starts any further file. Files under way when the
// answer is no still end as they end and are reported. A file that cannot be read for the journal ends at
// its turn with its error (SendError fileMissing or fileRead), without a connection. The cancel predicate
// is the sender's (SendTransfer.h); with it true, no further file starts.
//
// Must run on a strand (CoreRuntime::spawn gives one); every file runs on a strand of its own.
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchCore/FcmWake.h"
#include "FernLatchCore/InFlightJournal.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/SendTransfer.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"

namespace fernlatch {

class BatchObserver {
public:
    virtual ~BatchObserver() = default;

    virtual void started(std::size_t file, const std::string& name);
    virtual void waking(std::size_t file);
    // How much of the file the phone holds.
    virtual void moved(std::size_t file, std::int64_t bytes);
    // The file's end: what the phone took, or why it did not. False: start no further file.
    virtual bool ended(std::size_t file, const std::optional<SentFile>& sent, std::exception_ptr failure) = 0;
};

// Files under way to one phone at once, unless a caller says otherwise.
inline constexpr std::size_t kFilesInFlight = 6;

struct BatchSettings {
    std::size_t filesInFlight = kFilesInFlight;
    SendTimings timings;
    std::function<bool()> cancel;
    FcmWake::Settings wake = FcmWake::defaultSettings();
};

asio::awaitable<void> sendBatch(std::vector<std::filesystem::path> files, PeerRecord phone,
                                platform::X25519PrivateKey staticKey, Bytes prologue, InFlightJournal journal,
                                BatchObserver& observer, BatchSettings settings = {});

}  // namespace fernlatch
