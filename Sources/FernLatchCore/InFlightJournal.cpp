/*
 * Maps file keys to transfer identifiers stored in one JSON file. Every operation holds a
 * process-wide lock, reads the whole file, changes the map and rewrites it only when something
 * changed. The single-file calls wrap the batch calls with a one-element span, so both share one
 * read and at most one write. Failed reads, other than a missing file, and undecodable content are
 * logged and count as an empty map; failed writes are logged and dropped.
 */
#include "FernLatchCore/InFlightJournal.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

#include "Platform/Bytes.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Json.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"

namespace fernlatch {

namespace fs = std::filesystem;

namespace {

using Entries = std::map<std::string, std::string>;

const platform::Logger journalLog("journal");

// One lock for every journal object: the application makes a new object for each file it sends, all on
// the same path, so a lock per object would let two read-change-write steps interleave and lose one.
std::mutex& journalLock() {
    static std::mutex lock;
    return lock;
}

// Joins the fields with '|'; for example "a.jpg", 1200, "image/jpeg" and an empty fingerprint give
// "a.jpg|1200|image/jpeg", with no trailing separator.
std::string fileKey(std::string_view name, std::int64_t size, std::string_view mime, std::string_view fingerprint) {
    std::string key;
    key.append(name).append("|").append(std::to_string(size)).append("|").append(mime);
    if (!fingerprint.empty()) key.append("|").append(fingerprint);
    return key;
}

// Parses without exceptions, so malformed text yields a discarded value that fails the object
// check. A single non-string value rejects the whole journal, not just that entry.
std::optional<Entries> decode(std::string_view text) {
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto found = document.find("entries");
    if (found == document.end() || !found->is_object()) return std::nullopt;
    Entries entries;
    for (const auto& [key, value] : found->items()) {
        if (!value.is_string()) return std::nullopt;
        entries.emplace(key, value.get<std::string>());
    }
    return entries;
}

// Whatever cannot be read or decoded counts as empty; the next write replaces it.
Entries readEntries(const fs::path& file) {
    Bytes content;
    try {
        content = platform::SecureFile::readAll(file);
    } catch (const platform::FileError& error) {
        if (error.errorCase() != platform::FileErrorCase::notFound) {
            journalLog.error(std::string("journal unreadable, counted as empty: ") + error.what());
        }
        return {};
    }
    if (auto entries = decode(asText(content))) return *std::move(entries);
    journalLog.error("journal undecodable, counted as empty: " + file.string());
    return {};
}

void writeEntries(const fs::path& file, const Entries& entries) {
    try {
        // Serializing can throw nlohmann::json::exception for text that is not valid UTF-8, which
        // the second handler catches.
        const nlohmann::json document = {{"entries", entries}};
        platform::SecureFile::writeAtomically(file, asBytes(platform::jsonPretty(document)));
    } catch (const platform::FileError& error) {
        journalLog.error(std::string("journal not saved: ") + error.what());
    } catch (const nlohmann::json::exception&) {
        journalLog.error("journal not saved: a file key is not valid UTF-8");
    }
}

}  // namespace

InFlightJournal::InFlightJournal(std::optional<fs::path> filePath)
    : filePath_(filePath ? *std::move(filePath) : platform::applicationSupportDir() / defaultFileName) {}

std::string InFlightJournal::getOrCreate(std::string_view name, std::int64_t size, std::string_view mime,
                                         std::string_view fingerprint) {
    const JournalFile file{std::string(name), size, std::string(mime), std::string(fingerprint)};
    // The span points at the local, and the batch call returns exactly one identifier for it, so
    // front() is always valid.
    return getOrCreateAll(std::span(&file, 1)).front();
}

void InFlightJournal::complete(std::string_view name, std::int64_t size, std::string_view mime,
                               std::string_view fingerprint) {
    const JournalFile file{std::string(name), size, std::string(mime), std::string(fingerprint)};
    completeAll(std::span(&file, 1));
}

std::vector<std::string> InFlightJournal::getOrCreateAll(std::span<const JournalFile> files) {
    std::lock_guard guard(journalLock());
    Entries entries = readEntries(filePath_);
    bool added = false;
    std::vector<std::string> transferIds;
    transferIds.reserve(files.size());
    for (const JournalFile& file : files) {
        // try_emplace leaves an existing entry alone, so a key already in the file, or given
        // earlier in the same batch, keeps its identifier; only a new key is given a fresh UUID.
        auto [entry, inserted] = entries.try_emplace(fileKey(file.name, file.size, file.mime, file.fingerprint));
        if (inserted) entry->second = platform::randomUuidString();
        added = added || inserted;
        transferIds.push_back(entry->second);
    }
    // A batch whose files are all known causes no write.
    if (added) writeEntries(filePath_, entries);
    return transferIds;
}

void InFlightJournal::completeAll(std::span<const JournalFile> files) {
    std::lock_guard guard(journalLock());
    Entries entries = readEntries(filePath_);
    std::size_t removed = 0;
    for (const JournalFile& file : files)
        removed += entries.erase(fileKey(file.name, file.size, file.mime, file.fingerprint));
    // erase returns 0 for an absent key, so unknown or repeated files add nothing, and a batch
    // with none present leaves the file untouched.
    if (removed > 0) writeEntries(filePath_, entries);
}

void InFlightJournal::wipe() {
    std::lock_guard guard(journalLock());
    if (::unlink(filePath_.c_str()) == 0) return;
    // errno is saved at once, because building the log text below could overwrite it; ENOENT means
    // there was no journal, which is already the wanted end.
    const int error = errno;
    if (error != ENOENT) {
        journalLog.error("journal not deleted: " + filePath_.string() + ": " + std::generic_category().message(error));
    }
}

std::map<std::string, std::string> InFlightJournal::snapshotEntries() const {
    std::lock_guard guard(journalLock());
    return readEntries(filePath_);
}

std::string FileFingerprint::compute(const fs::path& file) {
    return ofStart(platform::SecureFile::readPrefix(file, bytes));
}

std::string FileFingerprint::ofStart(ByteView start) {
    // Clamps the input to `bytes`, so a longer prefix gives the same result as the file's first
    // 65,536 bytes.
    const platform::Sha256Digest digest = platform::Sha256::hash(start.first(std::min(start.size(), bytes)));
    return toHex(ByteView(digest).first(8));
}

}  // namespace fernlatch
