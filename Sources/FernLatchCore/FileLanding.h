// How a received file lands in the receive folder: a cleaned name that overwrites nothing, a partial
// file ("<final>.partial") written while the transfer runs, and its sidecar ("<final>.partial.meta.json")
// naming the transfer and the phone it belongs to, so that the same phone can resume the same transfer
// after an interruption.
//
// Both receive paths drive one FileLanding per accepted offer:
//
//     FileLanding landing = FileLanding::begin(downloadsDir, offer, peerPubkeyBase64);  // after any take-over wait
//     co_await send(Resume{offer.transfer_id, landing.resumeOffset()});
//     for (each chunk) landing.append(chunk);
//     ReceivedFile file = landing.finish(remoteEndpoint, elapsedSeconds(start, std::chrono::steady_clock::now()));
//
// begin() resolves the target, opens the partial file and writes the sidecar; finish() flushes the
// complete file, moves it to its final name, deletes the sidecar and flushes the folder. Every failure is
// a ReceiveError (`fileWriteFailed`, or `noSpace` or `diskFailed` for a disk that is full, failing or
// read-only, whichever step met it); until the move succeeds, the partial file and its sidecar stay on disk
// for a later resume. A partial file never stays without its sidecar: when begin() fails after creating a
// fresh one, it removes it again. Destroying a FileLanding closes the partial file.
//
// What a crash costs at each step (the program's crash keeps what it wrote; the system's also loses what
// had not reached the disk). Nothing is flushed before the phone is answered, since nothing written by then
// is worth the wait; the file and its folder are flushed once, at Done, before the phone hears the end:
//   - the partial file made, its sidecar not yet (or lost with the system): a partial file that is not
//     ours stays, its name passed over, and the phone's next offer of the transfer lands afresh beside it;
//   - the sidecar written: the next offer resumes at the length of the partial file, whatever of it is on
//     the disk, whose bytes are the phone's;
//   - bytes appended: the same;
//   - the whole file flushed, not yet renamed: the next offer resumes at the end and lands it at once;
//   - renamed, the folder not yet flushed: the whole file under its final name, or with the system's crash
//     the complete partial file again with its sidecar, as before; never a final name with less than the
//     whole file behind it;
//   - renamed, the sidecar not yet removed: beside the whole file, a sidecar without its partial file, which
//     goes with the abandoned ones; the phone, which cannot tell a crash from the end, may send the file
//     again, and it lands as a second copy (as it does after any of the later steps).
//
// Safety: the partial file is opened without following a symbolic link, created exclusively when new
// (so two transfers can never share one partial file), must be a regular file, and gets mode 0644 with
// no execute bits. The final move never replaces a file: when the final name is taken by then, the next
// free numbered name is used. A partial file is resumed only when its sidecar names the same transfer id
// and the same sender key; any other partial file is left alone and its name passed over.
//
// CollisionResolver and PartialMetaIO keep no state: all they know they learn from the file system at
// the moment of the call. None of this locks; the transfer registry keeps one reception per transfer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FernLatchCore/ReceiveResults.h"
#include "FernLatchCore/TransportFrame.h"
#include "Platform/Bytes.h"
#include "Platform/FileDescriptor.h"

namespace fernlatch {

// The sidecar's content. Field names follow the file's keys.
struct PartialMeta {
    std::string transfer_id;
    std::int64_t advertised_size = 0;
    std::int64_t started_at_epoch_ms = 0;
    std::string peer_pubkey;  // Base64 of the sender's key; empty when an old sidecar has none
    bool operator==(const PartialMeta&) const = default;
};

class PartialMetaIO {
public:
    PartialMetaIO() = delete;

    static constexpr std::string_view suffix = ".meta.json";

    // The partial file's path followed by suffix.
    static std::filesystem::path metaPath(const std::filesystem::path& partial);

    // Pretty-printed JSON, keys sorted, "/" bare.
    static std::string encode(const PartialMeta& meta);

    // Requires transfer_id (string), advertised_size and started_at_epoch_ms (integers); peer_pubkey
    // is read when it is a string; other keys are ignored. nullopt for anything else.
    static std::optional<PartialMeta> decode(std::string_view text);

    // Replaces the sidecar atomically with mode 0600, without waiting for the disk (see FileLanding's crash
    // costs); throws platform::FileError.
    static void save(const PartialMeta& meta, const std::filesystem::path& partial);

    // nullopt when the sidecar is absent, unreadable or does not decode.
    static std::optional<PartialMeta> load(const std::filesystem::path& partial);

    // Removes the sidecar; a failure is ignored.
    static void remove(const std::filesystem::path& partial) noexcept;
};

// What interrupted receptions leave in the receive folder that no phone will resume, removed when the
// program starts:
//
//     AbandonedPartials::remove(preferences.saveFolder.value(), std::chrono::system_clock::now());
//
// A partial file is ours only when its sidecar is (PartialMetaIO::load reads it): the two go once the
// partial file was last written more than `age` ago, and a sidecar of ours without its partial file once
// it was. The hidden temporary of a sidecar write cut short (".<name>.partial.meta.json.Ab3xYz",
// SecureFile) goes once it is a minute old: when its name is cut too short to tell, only when it holds a
// sidecar; so does an empty partial file without a sidecar, which a landing leaves that never came to write
// its sidecar (a quit while the disk hung), and which holds nothing to lose. Everything else is the user's
// and stays, "thesis.partial" with bytes in it among it. Only regular files directly
// in the folder are looked at; a failure is ignored (the next start tries again). Returns the names it
// removed, sorted. Any thread.
class AbandonedPartials {
public:
    AbandonedPartials() = delete;

    static constexpr std::chrono::days age{30};
    static constexpr std::chrono::minutes interruptedWriteAge{1};

    static std::vector<std::string> remove(const std::filesystem::path& receiveFolder,
                                           std::chrono::system_clock::time_point now);
};

struct LandingTarget {
    std::filesystem::path finalPath;
    std::filesystem::path partialPath;  // finalPath + ".partial"
    std::int64_t resumeOffset = 0;      // length of this transfer's partial file, 0 when fresh
    bool resumes = false;               // the partial file exists and belongs to this transfer
    bool operator==(const LandingTarget&) const = default;
};

class CollisionResolver {
public:
    CollisionResolver() = delete;

    static constexpr std::string_view partialSuffix = ".partial";
    static constexpr std::string_view emptyNameReplacement = "received";
    static constexpr int lastCandidate = 9999;
    // A name holds 255 bytes on the file systems in use; a final name leaves room for the partial file's
    // and the sidecar's suffixes (".partial.meta.json").
    static constexpr std::size_t maxFinalNameBytes = 255 - partialSuffix.size() - PartialMetaIO::suffix.size();

    // The offered name as it may appear in the folder: the last path component (trailing slashes
    // ignored), NUL, "/" and "\" replaced by "_", the rest as platform::visibleText keeps it (no control,
    // direction or other invisible characters, white space as spaces), white space trimmed at both ends,
    // ill-formed UTF-8 as U+FFFD; "received" for an
    // empty result, "." and "..". A name longer than maxFinalNameBytes has its stem cut on a character
    // boundary, keeping the extension. Never fails.
    static std::string sanitize(std::string_view offered);

    // Candidate 1 is `baseName`; candidate n (2…lastCandidate) is "<stem> n" plus ".<ext>" when the
    // name has an extension ("photo 2.jpg", "README 2"). The extension follows the last dot that is
    // not the first character. A name reserved for the program's own files ("*.partial",
    // "*.partial.meta.json", a sidecar write's temporary, see AbandonedPartials) counts as one without an
    // extension ("thesis.partial 2"). Like every name below, the stem is cut to keep it within
    // maxFinalNameBytes.
    static std::string candidateName(std::string_view baseName, int number);

    // "<stem>-<random upper-case UUID>" plus ".<ext>" when the name has an extension, as candidates have.
    static std::string fallbackName(std::string_view baseName);

    // The first candidate whose final name is free and not reserved, and whose partial file is either
    // absent (fresh) or this transfer's (same transfer id and sender key in its sidecar: resumed at its
    // length); after all candidates, the fallback name. Never fails: a failed check counts as absence.
    static LandingTarget resolveTarget(const std::filesystem::path& folder, std::string_view baseName,
                                       std::string_view transferId, std::string_view senderKey);

    // The first candidate that is not reserved and for which neither the name nor its partial file exists,
    // else the fallback.
    static std::filesystem::path resolveFinalPath(const std::filesystem::path& folder, std::string_view baseName);
};

// The moments between a landing's steps on disk, in order (see the crash costs at the top of this file).
enum class LandingStep {
    partialOpened,   // the partial file exists, its sidecar not yet
    sidecarWritten,  // begin() is done; the phone is answered next
    chunkWritten,    // after each append()
    flushed,         // at Done: the whole file is on the disk under its partial name, and closed
    renamed,         // under its final name, its sidecar still there
    sidecarRemoved,  // the folder not yet flushed
    folderFlushed,   // finish() is done
};

// One accepted offer being written to its partial file. Move-only; owns the open file.
class FileLanding {
public:
    // Free space the folder's disk keeps after a file was accepted: an offer that would leave less is
    // declined, so that a phone cannot fill the disk.
    static constexpr std::int64_t reservedFreeBytes = 16 << 20;

    // Whether the folder's disk has room for the rest of `offer`: what it still needs (the offered size
    // less what this transfer's partial file holds) plus reservedFreeBytes. Throws ReceiveError noSpace
    // ("not enough space: …") when not; a disk whose free space cannot be read passes. The first check of an
    // offer: one of a negative size throws protocolViolation ("negative file size -1") before the disk is
    // asked.
    static void ensureRoom(const std::filesystem::path& folder, const transport::FileOffer& offer,
                           std::string_view senderKey);

    // Sanitises the offered name, resolves the target, opens (or exclusively creates) the partial file
    // at the resume offset and writes the sidecar with `now` as the start. Truncates only a resumed partial
    // file longer than the offer, to the offer's size, which is then the resume offset. Throws
    // ReceiveError fileWriteFailed: the system's reason when the partial file cannot be opened or
    // positioned ("not a regular file" for anything else at its path), "meta write: " + reason when the
    // sidecar cannot be written.
    static FileLanding begin(const std::filesystem::path& folder, const transport::FileOffer& offer,
                             std::string_view senderKey,
                             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    FileLanding(FileLanding&& other) noexcept = default;
    FileLanding& operator=(FileLanding&& other) noexcept = default;

    const LandingTarget& target() const noexcept { return target_; }
    std::int64_t resumeOffset() const noexcept { return target_.resumeOffset; }
    std::int64_t bytesWritten() const noexcept { return target_.resumeOffset + bytesThisSession_; }
    std::int64_t bytesThisSession() const noexcept { return bytesThisSession_; }

    // Writes the chunk at the current position, as one write per chunk, and starts writing it back to the
    // disk without waiting (no flush). Throws ReceiveError fileWriteFailed with the system's reason,
    // `noSpace` when the disk is full (or the user's quota), `diskFailed` when it failed (EIO) or turned
    // read-only (EROFS); begin() tells its open alike, and finish() each of its steps, its reason after the
    // step's name. The file never grows past the offered size: of a chunk that would pass it only the part
    // within it is written, and ReceiveError protocolViolation ("file bytes beyond the offered <size>") is
    // thrown.
    void append(ByteView chunk);

    // At Done. A file shorter than the offer stays partial (sidecar kept) and throws fileWriteFailed
    // "incomplete: <written> of <advertised> bytes". Otherwise flushes the file ("flush: " + reason when
    // that fails), closes it, moves it to the final name, or the next free one when that name is taken by
    // now (never replacing a file; "rename: " + reason), deletes the sidecar, flushes the folder ("folder
    // flush: " + reason) and describes the result. A failed flush or move leaves the partial file and its
    // sidecar; after a failed folder flush the whole file keeps its final name.
    ReceivedFile finish(std::string remoteEndpoint, double durationSeconds);

    // Before finish() succeeded, with no byte in the partial file: closes it and removes it and its
    // sidecar, since a resume would start afresh anyway. Otherwise does nothing. Failures are ignored.
    void discardIfEmpty() noexcept;

private:
    FileLanding(std::filesystem::path folder, std::string baseName, transport::FileOffer offer, std::string senderKey,
                LandingTarget target, platform::FileDescriptor file);

    // The steps of begin() after the partial file is open: its checks, its position and the sidecar.
    void prepare(std::chrono::system_clock::time_point now);

    std::filesystem::path folder_;
    std::string baseName_;
    transport::FileOffer offer_;
    std::string senderKey_;
    LandingTarget target_;
    platform::FileDescriptor file_;
    std::int64_t bytesThisSession_ = 0;
    bool finished_ = false;
};

namespace detail {
// Test seam: called after each step of every landing, on the thread that took it (a test ends the process
// or fails the disk there); an empty function removes it. Set it only while no landing runs.
void setLandingObserverForTesting(std::function<void(LandingStep)> observer);
}  // namespace detail

}  // namespace fernlatch
