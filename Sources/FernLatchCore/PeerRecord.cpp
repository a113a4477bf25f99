/*
 * Reads, changes and rewrites the file of paired phones. PeerRecord and PeerBook convert to and
 * from JSON, turning field faults into PeerStoreError. PeerStore loads the whole book on every
 * call, edits it in memory and hands it to replaceBook, which writes the file whole. Each
 * operation that writes holds the one process-wide mutex from peerFileLock for its entire
 * read-change-write; the read-only operations take none.
 */
#include "FernLatchCore/PeerRecord.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "Platform/Bytes.h"
#include "Platform/Json.h"
#include "Platform/JsonFields.h"
#include "Platform/Paths.h"
#include "Platform/SecureFile.h"
#include "Platform/UnicodeText.h"

namespace fernlatch {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::canonicallyEqual;

PeerStoreError PeerStoreError::directoryCreate(std::string_view description) {
    return {Case::directoryCreate, "could not create storage directory: " + std::string(description)};
}

PeerStoreError PeerStoreError::write(std::string_view description) {
    return {Case::write, "PeerRecord write failed: " + std::string(description)};
}

PeerStoreError PeerStoreError::read(std::string_view description) {
    return {Case::read, "PeerRecord read failed: " + std::string(description)};
}

PeerStoreError PeerStoreError::decode(std::string_view description) {
    return {Case::decode, "PeerRecord decode failed: " + std::string(description)};
}

namespace {

// nlohmann's what() starts with its own identifier ("[json.exception.parse_error.101] "); the reason
// after it is what a person can act on.
std::string withoutIdentifier(std::string_view text) {
    if (auto end = text.find("] "); text.starts_with("[json.exception.") && end != std::string_view::npos) {
        text.remove_prefix(end + 2);
    }
    return std::string(text);
}

std::string reasonOf(const json::exception& error) {
    return withoutIdentifier(error.what());
}

// A parse error also quotes the token it stopped at: raw bytes of the file, which need not be UTF-8 and
// may be part of a key or token. The rest of the message places the fault.
std::string parseFailure(const json::exception& error) {
    return "invalid JSON: " + withoutIdentifier(platform::jsonErrorText(error));
}

void requireObject(const json& value) {
    if (!value.is_object())
        throw PeerStoreError::decode(std::string("expected a JSON object, found ") + value.type_name());
}

// Read-change-write of the peer file, for every PeerStore value in the process: stores are cheap values
// made per use (one per inbound connection), so a lock per value would not serialise anything.
std::mutex& peerFileLock() {
    // A function-local static is initialised once even under concurrent first calls, so every
    // store shares this one mutex.
    static std::mutex lock;
    return lock;
}

bool sameKey(const PeerRecord& a, const PeerRecord& b) {
    return canonicallyEqual(a.peer_pubkey, b.peer_pubkey);
}

}  // namespace

// MARK: - PeerRecord

PeerRecord PeerRecord::withFcmToken(std::string token) const {
    PeerRecord copy = *this;
    copy.peer_fcm_token = std::move(token);
    return copy;
}

PeerRecord PeerRecord::withHostname(std::string hostname) const {
    PeerRecord copy = *this;
    copy.peer_hostname = std::move(hostname);
    return copy;
}

json PeerRecord::toJson() const {
    // The three optional texts are written even when empty, as "". fromJson reads them back as
    // empty, so a record comes through a write and a read equal to itself.
    return {
        {"peer_pubkey", peer_pubkey},
        {"peer_ip", peer_ip},
        {"peer_port", peer_port},
        {"peer_subnet", peer_subnet},
        {"peer_hostname", peer_hostname},
        {"peer_mac", peer_mac},
        {"paired_at_epoch_ms", paired_at_epoch_ms},
        {"self_pubkey", self_pubkey},
        {"peer_fcm_token", peer_fcm_token},
        {"peer_android", peer_android},
    };
}

PeerRecord PeerRecord::fromJson(const json& object) {
    requireObject(object);
    const platform::JsonFields fields(object);
    try {
        // Braced initializers are evaluated in order, so the first missing or mistyped field is
        // the fault reported.
        return {
            .peer_pubkey = fields.text("peer_pubkey"),
            .peer_ip = fields.text("peer_ip"),
            .peer_port = fields.integer("peer_port"),
            .peer_subnet = fields.text("peer_subnet"),
            .peer_hostname = fields.text("peer_hostname"),
            .peer_mac = fields.text("peer_mac"),
            .paired_at_epoch_ms = fields.integer("paired_at_epoch_ms"),
            .self_pubkey = fields.optionalText("self_pubkey").value_or(""),
            .peer_fcm_token = fields.optionalText("peer_fcm_token").value_or(""),
            .peer_android = fields.optionalText("peer_android").value_or(""),
        };
    } catch (const platform::JsonFieldError& error) {
        throw PeerStoreError::decode(error.what());
    }
}

bool operator==(const PeerRecord& a, const PeerRecord& b) {
    // The two integers are compared first. The texts go through canonical comparison, so two
    // spellings of the same accented host name count as equal.
    return a.peer_port == b.peer_port && a.paired_at_epoch_ms == b.paired_at_epoch_ms &&
           canonicallyEqual(a.peer_pubkey, b.peer_pubkey) && canonicallyEqual(a.peer_ip, b.peer_ip) &&
           canonicallyEqual(a.peer_subnet, b.peer_subnet) && canonicallyEqual(a.peer_hostname, b.peer_hostname) &&
           canonicallyEqual(a.peer_mac, b.peer_mac) && canonicallyEqual(a.self_pubkey, b.self_pubkey) &&
           canonicallyEqual(a.peer_fcm_token, b.peer_fcm_token) && canonicallyEqual(a.peer_android, b.peer_android);
}

// MARK: - PeerBook

json PeerBook::toJson() const {
    json records = json::array();
    for (const PeerRecord& record : peers) records.push_back(record.toJson());
    return {{"peers", std::move(records)}};
}

PeerBook PeerBook::fromJson(const json& document) {
    requireObject(document);
    const json* records = nullptr;
    try {
        // array() returns a reference into `document`; a pointer is kept because the result must
        // outlive the try block.
        records = &platform::JsonFields(document).array("peers");
    } catch (const platform::JsonFieldError& error) {
        throw PeerStoreError::decode(error.what());
    }
    PeerBook book;
    // A PeerStoreError from any record propagates from here, so one bad record fails the whole
    // book.
    for (const json& record : *records) book.peers.push_back(PeerRecord::fromJson(record));
    return book;
}

// MARK: - PeerStore

PeerStore::PeerStore(std::optional<fs::path> storeDir, std::string_view fileName)
    : storeDir_(storeDir ? *std::move(storeDir) : platform::applicationSupportDir()), filePath_(storeDir_ / fileName) {}

PeerBook PeerStore::loadBook() const {
    Bytes content;
    try {
        content = platform::SecureFile::readAll(filePath_);
    } catch (const platform::FileError& error) {
        // Only a missing file reads as empty. Any other read failure is reported, so an unreadable
        // file is never taken for an empty book and then overwritten by a writer.
        if (error.errorCase() == platform::FileErrorCase::notFound) return {};
        throw PeerStoreError::read(error.what());
    }
    json document;
    try {
        document = json::parse(content.begin(), content.end());
    } catch (const json::exception& error) {  // parse_error, and out_of_range for numbers that overflow
        throw PeerStoreError::decode(parseFailure(error));
    }
    // Any PeerStoreError from the book read, including one from a record inside "peers", falls
    // through to the bare-record attempt below. If that attempt also fails, its error is the one
    // that propagates.
    try {
        return PeerBook::fromJson(document);
    } catch (const PeerStoreError&) {
        // Not a book; the file may still hold one bare record, and then that record's fault is the one
        // worth reporting.
    }
    // A single record object becomes a one-record book; the next write stores it in the {"peers":
    // [...]} form.
    return {{PeerRecord::fromJson(document)}};
}

void PeerStore::writeBook(const PeerBook& book) const {
    std::lock_guard lock(peerFileLock());
    replaceBook(book);
}

void PeerStore::replaceBook(const PeerBook& book) const {
    // The folder comes first and then the text; if either of these steps fails, the file is not
    // touched.
    try {
        platform::SecureFile::ensurePrivateDirectory(storeDir_);
    } catch (const platform::FileError& error) {
        throw PeerStoreError::directoryCreate(error.what());
    }
    std::string text;
    try {
        text = platform::jsonPretty(book.toJson()) + "\n";
    } catch (const json::exception& error) {
        throw PeerStoreError::write(reasonOf(error));
    }
    try {
        platform::SecureFile::writeAtomically(filePath_, asBytes(text));
    } catch (const platform::FileError& error) {
        throw PeerStoreError::write(error.what());
    }
}

void PeerStore::upsert(const PeerRecord& record) const {
    std::lock_guard lock(peerFileLock());
    // Because the load happens under the lock, two upserts in this process cannot both start from
    // the same old book and drop each other's change.
    PeerBook book = loadBook();
    // Every copy with this key goes, so duplicates collapse into one, and the append moves the
    // record to the end: [A(k1), B(k2), C(k1)] upserted with k1 becomes [B, new].
    std::erase_if(book.peers, [&](const PeerRecord& stored) { return sameKey(stored, record); });
    book.peers.push_back(record);
    replaceBook(book);
}

std::vector<PeerRecord> PeerStore::upsertReplacingStale(const PeerRecord& record) const {
    std::lock_guard lock(peerFileLock());
    PeerBook book = loadBook();
    std::vector<PeerRecord> stale;
    for (const PeerRecord& stored : book.peers) {
        if (!sameKey(stored, record) && canonicallyEqual(stored.peer_hostname, record.peer_hostname) &&
            canonicallyEqual(stored.peer_ip, record.peer_ip)) {
            stale.push_back(stored);
        }
    }
    std::erase_if(book.peers, [&](const PeerRecord& stored) {
        // Stale records are matched with operator==, so any record equal to one in `stale` is
        // dropped. Records with the new key are dropped but not returned.
        return sameKey(stored, record) || std::ranges::find(stale, stored) != stale.end();
    });
    book.peers.push_back(record);
    replaceBook(book);
    return stale;
}

std::optional<PeerRecord> PeerStore::removeFirst(const std::function<bool(const PeerRecord&)>& matches) const {
    std::lock_guard lock(peerFileLock());
    PeerBook book = loadBook();
    // Only the first match in file order is removed; any later matches stay.
    auto found = std::ranges::find_if(book.peers, matches);
    if (found == book.peers.end()) return std::nullopt;
    PeerRecord removed = std::move(*found);
    book.peers.erase(found);
    replaceBook(book);
    return removed;
}

std::optional<PeerRecord> PeerStore::mostRecent() const {
    PeerBook book = loadBook();
    std::optional<PeerRecord> best;
    for (PeerRecord& record : book.peers) {
        // The strict > keeps the earlier of two equal times, and an empty book yields nullopt.
        // Moving is harmless because `book` is this call's own copy.
        if (!best || record.paired_at_epoch_ms > best->paired_at_epoch_ms) best = std::move(record);
    }
    return best;
}

std::optional<PeerRecord> PeerStore::resolve(std::string_view selector) const {
    using platform::hasCanonicalPrefix;
    using platform::unicodeLowercased;

    PeerBook book = loadBook();
    const std::string wanted = unicodeLowercased(selector);
    std::vector<const PeerRecord*> matches;

    for (const PeerRecord& record : book.peers) {
        // An exact name wins even when other names also begin with the selector.
        if (canonicallyEqual(unicodeLowercased(record.peer_hostname), wanted)) return record;
    }

    for (const PeerRecord& record : book.peers) {
        if (hasCanonicalPrefix(unicodeLowercased(record.peer_hostname), wanted)) matches.push_back(&record);
    }
    // With hosts "Pixel 7" and "Pixel 8", the selector "pixel" matches both and is refused, while
    // "pixel 7" is already taken by the exact pass.
    if (matches.size() == 1) return *matches.front();
    if (matches.size() > 1) {
        std::string names;
        for (const PeerRecord* match : matches) names += (names.empty() ? "" : ", ") + match->peer_hostname;
        throw PeerStoreError::decode("selector '" + std::string(selector) + "' is ambiguous (matches: " + names + ")");
    }

    // `matches` is empty here, because one or more name matches has already returned or thrown.
    // The key pass compares the lower-cased Base64 text.
    for (const PeerRecord& record : book.peers) {
        if (hasCanonicalPrefix(unicodeLowercased(record.peer_pubkey), wanted)) matches.push_back(&record);
    }
    if (matches.size() > 1) {
        throw PeerStoreError::decode("selector '" + std::string(selector) + "' is ambiguous on pubkey prefix");
    }
    if (matches.empty()) return std::nullopt;
    return *matches.front();
}

void PeerStore::wipe() const {
    std::lock_guard lock(peerFileLock());
    // Takes the lock so that a removal never lands between another operation's load and its write
    // in this process; filesystem errors are not turned into PeerStoreError.
    if (fs::exists(filePath_)) fs::remove(filePath_);
}

}  // namespace fernlatch
