// The sender's in-flight journal: a stable transfer identifier for every file not yet sent completely,
// so that a send that failed, was cancelled or was cut off by quitting presents the same identifier next
// time and the phone can resume from the part it already holds.
//
//     std::string fingerprint;
//     try { fingerprint = FileFingerprint::compute(path); } catch (const platform::FileError&) {}
//     InFlightJournal journal;                      // applicationSupportDir()/inflight.json
//     std::string transferId = journal.getOrCreate(name, size, mime, fingerprint);
//     ...                                           // send; after Done:
//     journal.complete(name, size, mime, fingerprint);
//
//     std::vector<std::string> ids = journal.getOrCreateAll(batch);   // a batch: one write for all
//     ...                                                              // send them; then, for those sent:
//     journal.completeAll(sent);                                       // one write
//
// A file is known by its name, size, MIME type and the fingerprint of its first 65,536 bytes, so a change
// of size or within that prefix gives a new identifier, and a change further in at the same size does not.
//
// The file, {"entries": {key: identifier}}, is read whole by every operation and replaced whole
// (atomically, 0600) when an operation changes it; nothing is cached, so journal objects on the same file
// see each other's changes. Operations never fail towards the caller: a missing, unreadable or undecodable
// file reads as an empty journal, and a failed write is dropped (getOrCreate still returns its new
// identifier, which the next call will not find).
//
// Thread safety: every operation, from reading the file to replacing it, holds one lock shared by all
// journal objects of the process, so no change made in this process is lost to another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Bytes.h"

namespace fernlatch {

// A file as the journal knows it.
struct JournalFile {
    std::string name;
    std::int64_t size = 0;
    std::string mime;
    std::string fingerprint;  // empty when the file's start could not be read

    bool operator==(const JournalFile&) const = default;
};

class InFlightJournal {
public:
    static constexpr std::string_view defaultFileName = "inflight.json";

    // Without a location, applicationSupportDir()/defaultFileName (throws platform::PathError when the
    // user has no home folder). Reads and writes nothing.
    explicit InFlightJournal(std::optional<std::filesystem::path> filePath = std::nullopt);

    const std::filesystem::path& filePath() const { return filePath_; }

    // The stored identifier for this file, else a new upper-case random UUID that is stored before it is
    // returned.
    std::string getOrCreate(std::string_view name, std::int64_t size, std::string_view mime,
                            std::string_view fingerprint);

    // Forgets the file's entry; the journal file is rewritten only when there was one.
    void complete(std::string_view name, std::int64_t size, std::string_view mime, std::string_view fingerprint);

    // The same for many files in one step: the file is read once and written at most once, however many
    // entries change. Identifiers come in the order of `files`; a file given twice gets one identifier.
    std::vector<std::string> getOrCreateAll(std::span<const JournalFile> files);
    void completeAll(std::span<const JournalFile> files);

    // Deletes the journal file.
    void wipe();

    // File key ("name|size|mime|fingerprint", or "name|size|mime" without a fingerprint) to identifier.
    std::map<std::string, std::string> snapshotEntries() const;

private:
    std::filesystem::path filePath_;
};

// A file's fingerprint: the first 8 bytes of the SHA-256 of its first `bytes` bytes, as 16 lower-case
// hexadecimal digits. The size is not part of it; the journal key carries that.
class FileFingerprint {
public:
    FileFingerprint() = delete;

    static constexpr std::size_t bytes = 65'536;

    // Throws platform::FileError when the file cannot be opened or read.
    static std::string compute(const std::filesystem::path& file);
    // The fingerprint of a file whose first bytes (at most `bytes` of them) are `start`.
    static std::string ofStart(ByteView start);
};

}  // namespace fernlatch
