// The hand-off between the share helper and the application, two processes that never call each other.
// They meet in one shared folder, the container (platform::appGroupDir()):
//
//     <container>/peers.json                  the phones the helper offers, the default phone first
//     <container>/Outbox/<id>/<file>…         one folder per staged batch, files under plain names
//     <container>/Outbox/<id>/staging.json    the files the helper is about to hand over, written first
//     <container>/Outbox/<id>/.incoming/…     the copies under way, each moved up once it is whole
//     <container>/Outbox/<id>/manifest.json   written last: its presence marks the batch complete
//
// and in one named signal, pendingNotification, that says a batch is waiting (or has a new file).
//
// A batch is open while the helper hands its files over: it has its staging manifest (stagingManifestName,
// a Manifest with the planned names and their sizes) and no manifest yet, and the helper holds the folder
// (platform::StagingFolder) for its life. Each file appears under its name only once it is whole and on
// disk, in the order of the staging manifest, so the application can send each as it comes
// (handedOver) instead of waiting for a copy of the whole batch; what is in .incoming is never sent. A
// file the helper cannot read is passed over: it never appears. The helper ends a batch with its manifest,
// which lists the files it handed over; a batch the user cancelled after some were handed over keeps its
// manifest with `failure` and loses its copies, so that what is sent stays sent and nothing more goes. A
// batch of a helper that ended without its manifest (killed, or the manifest could not be written) is
// abandoned: nobody holds it, and removeAbandoned removes it once it has been still for a while. A batch
// of an older helper, which appears whole with its manifest, reads as one whose files were all handed
// over.
//
// The manifest also names the file each copy was made from, so that the application can list what it sent
// by a name that stays: the copies go with their batch once it is sent.
//
// While it sends a batch, the application notes in the batch folder each file as it reaches each phone
// (sentRecordName), so that a batch cut off by the end of the program sends each phone only the rest when
// the program starts again. A batch without that record, as every batch of an older application, is sent
// whole.
//
//     // share helper
//     auto phones = ShareOutbox::readPeers();                  // empty: no phone paired (or no list)
//     ...write the staging manifest, hand each file over (ShareOutbox::postPending() after each), then:
//     SecureFile::writeAtomically(batch / ShareOutbox::manifestName, asBytes(ShareOutbox::encodeManifest(m)));
//     ShareOutbox::postPending();
//
//     // application
//     ShareOutbox::writePeers(phones);
//     for (const auto& path : ShareOutbox::readyBatches())
//         if (auto batch = platform::Folder::open(path))          // held for as long as the batch is sent
//             if (auto read = ShareOutbox::readBatch(*batch))
//                 for (const ShareOutbox::StagedFile& file : ShareOutbox::stagedFiles(*batch, read->manifest,
//                 read->open))
//                     ...
//     ShareOutbox::handedOver(*batch, names, from);             // of an open batch, which are there by now
//
// Both JSON files are written compact, keys sorted, with every "/" escaped as "\/", as the encoder of the
// original platform writes them; readers take any key order and either slash form. New folders are made
// with mode 0700 and peers.json with 0600.
//
// The container is written by the user's own processes only, but what lies in it is still taken with
// care: batch folders and staged files count only under plain names and only when lstat shows a real
// folder or a regular file, and JSON files are read only when they are regular files, so a symbolic link
// or a FIFO in the outbox never leads a reader elsewhere or makes it hang. A batch is reached through its
// folder opened once (platform::Folder) by whoever reads, sends and records it: a link or another folder
// put in its place later leads nothing of the batch elsewhere. The batch's own entries (isBatchOwnName)
// are never among its files, whatever its manifest lists. A batch holds at most
// maxBatchFiles files, and a manifest or a sent record over maxListBytes, or a manifest of more values than
// such a batch needs, is not read at all: whatever lies in the outbox costs a reader bounded memory.
//
// No state is held; any thread may call anything.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Folder.h"

namespace fernlatch {

class ShareOutbox {
public:
    static constexpr std::string_view appGroupID = "group.com.pellwick.fernlatch";
    static constexpr std::string_view pendingNotification = "com.pellwick.fernlatch.share-pending";
    static constexpr std::string_view manifestName = "manifest.json";
    // The application's record of what reached which phone; the share helper gives no copy this name.
    static constexpr std::string_view sentRecordName = "sent.jsonl";
    static constexpr std::string_view stagingManifestName = "staging.json";
    static constexpr std::string_view incomingFolderName = ".incoming";

    // The most files one batch holds: the share helper refuses more, and a manifest that lists more does
    // not decode. Ten thousand photos, a phone's camera roll of years; beyond that, shares go in parts.
    static constexpr std::size_t maxBatchFiles = 10'000;
    // The largest manifest or sent record read: room for maxBatchFiles entries of long paths (1.6 KB each).
    static constexpr std::size_t maxListBytes = 16 << 20;

    // One phone as the share helper lists it. JSON keys are the field names.
    struct SharePeer {
        std::string hostname;  // the user's name for the phone, else the host name it sent when pairing
        std::string pubkey;    // Base64 of the phone's public key; its identity in Manifest::targetPubkeys
        std::string subtitle;  // "Android " + version when known, else its address; may be empty

        bool operator==(const SharePeer&) const = default;
    };

    // One staged batch. JSON keys are the field names; targetPubkeys and sources are left out when absent,
    // and read as absent when missing or null.
    struct Manifest {
        std::string id;                                         // also the name of the batch folder
        std::int64_t createdAtMs = 0;                           // milliseconds since 1970-01-01 00:00 UTC
        std::vector<std::string> files;                         // names inside the batch folder, in order
        std::optional<std::vector<std::string>> targetPubkeys;  // absent: the user was not asked
        // The file each of `files` was copied from, in the same order: the absolute path the helper was
        // given, or "" where that path is not UTF-8 text. Absent from a helper that does not tell; since
        // it only names what a sent file is listed as, a list that is not one text per file reads as absent
        // rather than dropping the batch.
        std::optional<std::vector<std::string>> sources = std::nullopt;
        // A staging manifest's: the size each of `files` had when the helper planned the batch, in the
        // same order, for a card that counts files not copied yet. A list that is not one size per file
        // reads as absent.
        std::optional<std::vector<std::int64_t>> sizes = std::nullopt;
        // A manifest's: why the helper stopped handing files over (the user cancelled) after it had handed
        // over `files`; nothing more of the batch is sent.
        std::optional<std::string> failure = std::nullopt;

        bool operator==(const Manifest&) const = default;
    };

    // A batch's manifest as it stands: its manifest, or, while it is open, its staging manifest.
    struct BatchManifest {
        Manifest manifest;
        bool open = false;

        bool operator==(const BatchManifest&) const = default;
    };

    // One file of a batch to send: its copy inside the batch folder, and the file it was copied from when
    // the manifest names one by an absolute path; and its size when the helper planned it, when the
    // manifest says.
    struct StagedFile {
        std::filesystem::path copy;
        std::optional<std::filesystem::path> source;
        std::optional<std::int64_t> plannedSize = std::nullopt;

        bool operator==(const StagedFile&) const = default;
    };

    // <container>/Outbox, which need not exist (the helper creates it before staging); nullopt when there
    // is no container.
    static std::optional<std::filesystem::path> outboxRoot();
    // The outbox of the container folder `container`, for an application that was handed its folders.
    static std::filesystem::path outboxRoot(const std::filesystem::path& container);

    // <container>/peers.json; nullopt when there is no container.
    static std::optional<std::filesystem::path> peersFilePath();

    // Replaces peers.json atomically, creating the container if needed. Failures are swallowed: the helper
    // then shows the previous list, or none.
    static void writePeers(const std::vector<SharePeer>& peers);
    // The same in the container folder `folder`, for an application that was handed its folders.
    static void writePeers(const std::vector<SharePeer>& peers, const std::filesystem::path& folder);

    // The list in peers.json; empty when there is no container or file, or when the file or any one
    // element does not decode (an element needs hostname and pubkey; a missing or null subtitle is "").
    static std::vector<SharePeer> readPeers();

    // Posts pendingNotification with no object; without a session bus or an observer nothing happens.
    static void postPending();

    // The manifest as JSON text. Throws nlohmann::json::type_error when a text is not valid UTF-8.
    static std::string encodeManifest(const Manifest& manifest);

    // nullopt unless the text is a JSON object with a text "id", a whole number "createdAtMs" within the
    // signed 64-bit range (2.0 counts as 2; 1.5 fails), a list of at most maxBatchFiles texts "files", and
    // "targetPubkeys" missing, null or a list of texts. "sources" counts only as a list of as many texts as
    // "files", "sizes" as a list of as many whole numbers, "failure" as a text. Other keys are ignored. A
    // text of more values than such a manifest holds is refused before it is decoded.
    static std::optional<Manifest> decodeManifest(std::string_view text);

    // A name that stands for one entry directly inside a folder: not empty, not "." or "..", and without
    // "/" or NUL.
    static bool isPlainName(std::string_view name);

    // Whether the name is one of the batch folder's own entries, which no copy takes.
    static bool isBatchOwnName(std::string_view name);

    // The batches ready to send: folders directly inside outboxRoot() under plain names that are not
    // hidden (a leading "." marks a folder still being set up), holding a regular manifestName file or,
    // while open, a regular stagingManifestName file. Listing order; empty when there is no container or
    // outbox.
    static std::vector<std::filesystem::path> readyBatches();
    // The same in the outbox folder `outbox`.
    static std::vector<std::filesystem::path> readyBatches(const std::filesystem::path& outbox);

    // The batch's manifest, if it is a regular file that decodes.
    static std::optional<Manifest> readManifest(const platform::Folder& batch);
    // The batch's manifest; without one, its staging manifest as open when that decodes.
    static std::optional<BatchManifest> readBatch(const platform::Folder& batch);

    // The manifest's files that are there to send, in manifest order (a name listed twice comes twice):
    // plain names of regular files inside the batch folder, and with `open` also those not there yet, the
    // batch's own entries never. Anything else is skipped like a missing file. A file's source is its entry
    // in `sources` when that is an absolute path without NUL; whether that file is still there is the
    // caller's to ask when it uses it.
    static std::vector<StagedFile> stagedFiles(const platform::Folder& batch, const Manifest& manifest,
                                               bool open = false);

    // How far the helper of an open batch has come, learnt from its planned `names` alone (the folder is not
    // listed): from `from` on, whether each file is handed over (true: a regular file under its name) or
    // passed over (false: nothing there while a later name is, in the batch or its incoming folder; or a
    // name no copy takes, or something other than a regular file), up to the first still coming. The helper
    // hands its files over in order, so one passed over never comes. Looks at most `lookAhead` names past one
    // that is not there: a helper that passes over more files in a row is waited for until it ends.
    static constexpr std::size_t lookAhead = 16;
    static std::vector<bool> handedOver(const platform::Folder& batch, const std::vector<std::string>& names,
                                        std::size_t from);

    // Removes the batches share helpers left unfinished in `outbox`, as StagingFolder::removeAbandoned
    // does: hidden folders being set up, and open batches, that nobody holds and that have been still for
    // StagingFolder::abandonedAge. The names removed.
    static std::vector<std::string> removeAbandoned(const std::filesystem::path& outbox,
                                                    std::chrono::system_clock::time_point now);

    // Whether the batch can keep its sent record: its manifest lists no file by that name, which a helper
    // from before the record may have given a copy.
    static bool keepsSentRecord(const Manifest& manifest);

    // Notes in the batch's sent record that its file `name` reached the phone whose key is `pubkey`: one
    // line, added in one write, so a program that ends mid-write loses at most the line under way. Failures
    // are swallowed: a restart then sends that file to that phone again.
    static void recordSent(const platform::Folder& batch, std::string_view pubkey, std::string_view name);

    // The names the batch's sent record notes for each phone key, a name as often as it was noted, in the
    // record's order; empty when the batch has no record (or it is not a regular file, or is over
    // maxListBytes). Lines that do not decode, as one cut short, are passed over.
    static std::map<std::string, std::vector<std::string>> sentFiles(const platform::Folder& batch);
    // The same from the record's text.
    static std::map<std::string, std::vector<std::string>> decodeSentRecord(std::string_view text);

    // Of the files a send lists under `names` (as its record notes them), the positions still to send to a
    // phone that got `sent` (sentFiles' list for it): one file left out for each time its name was noted,
    // the rest in order.
    static std::vector<std::size_t> unsent(const std::vector<std::string>& names, const std::vector<std::string>& sent);

    // What a send kept on disk still owes its phones, as jobs: phones that miss the same files share one,
    // in the order of `phoneKeys`; a phone that got everything is in none. Positions as unsent's.
    struct Rest {
        std::vector<std::size_t> files;
        std::vector<std::size_t> phones;  // positions in phoneKeys
    };
    static std::vector<Rest> restToSend(const std::vector<std::string>& names,
                                        const std::vector<std::string>& phoneKeys,
                                        const std::map<std::string, std::vector<std::string>>& sent);
};

}  // namespace fernlatch
