/*
 * Stores each crash diagnostic as one file in a folder, named by a hash of its content so that
 * repeats collapse. start() prunes, turns on the source's recording and passes the source's
 * leftover payloads to save(). The positions that save() returns tell the source which payloads it
 * may discard. save() writes each unseen diagnostic, dates it with its payload's end time, prunes,
 * and calls the callback once with the newest date among the files it wrote. all() lists the
 * folder newest first for prune() and for callers.
 */
#include "OstrelReports/CrashStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>

#include "OstrelReports/FileDates.h"
#include "Platform/SecureFile.h"

namespace ostrel::reports {

namespace fs = std::filesystem;
using fernlatch::Bytes;
using fernlatch::ByteView;
using fernlatch::platform::SecureFile;

namespace {

// These are the 64-bit FNV-1a start value and multiplier; changing either renames new files, so
// crashes already stored would no longer match and could be stored twice.
constexpr std::uint64_t fnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;

bool isPresent(const fs::path& file) {
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0;
}

}  // namespace

CrashStore::CrashStore(fs::path folder, DiagnosticSource& source) : folder_(std::move(folder)), source_(source) {}

void CrashStore::start(OnFound onFound) {
    onFound_ = std::move(onFound);
    prune();
    source_.startRecording();
    source_.discardPastPayloads(save(source_.pastPayloads()));
}

std::vector<std::size_t> CrashStore::save(const std::vector<DiagnosticPayload>& payloads) {
    ensureFolder();
    std::optional<Date> newest;
    std::vector<std::size_t> stored;
    for (std::size_t position = 0; position < payloads.size(); ++position) {
        bool whole = true;
        for (const Bytes& content : payloads[position].crashDiagnostics) {
            const Date date = payloads[position].end;
            const fs::path file = folder_ / fileName(content);
            // A file with this name already holds this content, so the diagnostic counts as stored
            // but adds nothing to `newest`.
            if (isPresent(file)) continue;
            try {
                SecureFile::writeAtomically(file, content);
            } catch (const fernlatch::platform::FileError&) {
                // A failed write keeps this payload's position out of the result, so the source
                // hands the payload over again.
                whole = false;
                continue;
            }
            setModificationDate(file, date);
            if (!newest || date >= *newest) newest = date;
        }
        // A payload without diagnostics also counts as stored.
        if (whole) stored.push_back(position);
    }
    prune();
    if (newest && onFound_) onFound_(*newest);
    return stored;
}

std::vector<CrashStore::Crash> CrashStore::all() const {
    ensureFolder();
    std::vector<Crash> stored;
    std::error_code error;
    // A listing error ends the loop and keeps the entries read so far.
    for (fs::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path& file = entry->path();
        if (file.extension() == ".json") stored.push_back({file, modificationDate(file).value_or(Date::min())});
    }
    // An unreadable date is Date::min(), so that file sorts last; the stable sort keeps directory
    // order among equal dates.
    std::stable_sort(stored.begin(), stored.end(), [](const Crash& a, const Crash& b) { return a.date > b.date; });
    return stored;
}

void CrashStore::remove(const Crash& crash) const {
    std::error_code ignored;
    fs::remove(crash.file, ignored);
}

std::uint64_t CrashStore::fnv1a64(ByteView bytes) {
    std::uint64_t hash = fnvOffsetBasis;
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= fnvPrime;
    }
    return hash;
}

std::string CrashStore::fileName(ByteView content) {
    std::array<char, 17> digits{};
    // The buffer holds 16 digits plus the terminator; %016llx zero-pads, so a hash of 0x1f gives
    // "000000000000001f.json".
    std::snprintf(digits.data(), digits.size(), "%016llx", static_cast<unsigned long long>(fnv1a64(content)));
    return std::string(digits.data()) + ".json";
}

void CrashStore::prune() const {
    const Date cutoff = std::chrono::system_clock::now() - keptAge;
    const std::vector<Crash> stored = all();
    for (std::size_t position = 0; position < stored.size(); ++position) {
        // all() is newest first, so only the first five younger than 30 days survive: seven fresh
        // crashes lose positions 5 and 6, and a file dated Date::min() is always removed.
        if (position < keptCrashes && stored[position].date >= cutoff) continue;
        remove(stored[position]);
    }
}

void CrashStore::ensureFolder() const {
    try {
        SecureFile::ensurePrivateDirectory(folder_);
    } catch (const fernlatch::platform::FileError&) {
    }
}

}  // namespace ostrel::reports
