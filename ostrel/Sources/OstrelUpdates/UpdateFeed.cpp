/*
 * Reads the update feed's JSON into FeedEntry values, checks each entry's fields, builds the text
 * a release signature covers, and picks the version to offer. parseFeed stops at the first faulty
 * entry and throws UpdateError feed naming that entry's index. newestOffer orders versions with
 * compareVersions. releaseText's output is exactly what a signature covers, so any change to its
 * wording or layout changes which signatures match.
 */
#include "OstrelUpdates/UpdateFeed.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "OstrelUpdates/UpdateError.h"
#include "OstrelUpdates/VersionOrder.h"
#include "Platform/Base64.h"
#include "Platform/Crypto/Ed25519.h"
#include "Platform/Json.h"

namespace ostrel::updates {
namespace {

using nlohmann::json;

// Since a version becomes a folder name, "2.1-beta" passes, but ".." and "-2.1" fail on their
// first character and "2.1/x" fails on the slash.
bool isVersionName(const std::string& text) {
    const auto allowed = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
               c == '+' || c == '~' || c == '-';
    };
    const auto alphanumeric = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    return !text.empty() && text.size() <= 64 && alphanumeric(text.front()) &&
           std::all_of(text.begin(), text.end(), allowed);
}

[[noreturn]] void refuse(std::size_t index, const std::string& reason) {
    throw UpdateError::feed("version entry " + std::to_string(index) + ": " + reason);
}

// A missing member and one that is not text give the same message. The reference points into
// `entry` and is valid only while the parsed document lives.
const std::string& requiredString(const json& entry, const char* name, std::size_t index) {
    const auto found = entry.find(name);
    if (found == entry.end() || !found->is_string()) refuse(index, std::string("no text \"") + name + "\"");
    return found->get_ref<const std::string&>();
}

FeedEntry readEntry(const json& entry, std::size_t index) {
    if (!entry.is_object()) refuse(index, "not an object");
    FeedEntry read;

    const std::string& version = requiredString(entry, "version", index);
    if (!isVersionName(version)) refuse(index, "unusable version \"" + version + "\"");
    read.version = QString::fromStdString(version);

    // "notes" is optional, and leaving it out gives an empty list; when present, it must be a list
    // whose every item is text.
    if (const auto notes = entry.find("notes"); notes != entry.end()) {
        if (!notes->is_array()) refuse(index, "\"notes\" is not a list");
        for (const json& line : *notes) {
            if (!line.is_string()) refuse(index, "a note is not text");
            read.notes.append(QString::fromStdString(line.get<std::string>()));
        }
    }

    // The address is only required to be text here.
    read.url = requiredString(entry, "url", index);

    const auto size = entry.find("size");
    // A missing size, or one that jsonInt64 gives no value for, is refused like a size of zero, a
    // negative size, or one over maximumArchiveSize (1 << 30 bytes).
    const auto bytes = size == entry.end() ? std::nullopt : fernlatch::platform::jsonInt64(*size);
    if (!bytes || *bytes <= 0 || static_cast<std::uint64_t>(*bytes) > maximumArchiveSize) {
        refuse(index, "no usable \"size\"");
    }
    read.size = static_cast<std::uint64_t>(*bytes);

    const auto signature = fernlatch::platform::base64Decode(requiredString(entry, "signature", index));
    // Only the decoding and the length are checked here; the 64 bytes are stored as they are.
    if (!signature || signature->size() != fernlatch::platform::Ed25519PublicKey::signatureSize) {
        refuse(index, "\"signature\" is not Base64 of 64 bytes");
    }
    read.signature = *signature;
    return read;
}

}  // namespace

std::string releaseText(const QString& version, std::uint64_t size, const fernlatch::platform::Sha256Digest& digest) {
    return "fernlatch update\nversion " + version.toStdString() + "\nsize " + std::to_string(size) + "\nsha256 " +
           fernlatch::toHex(digest) + "\n";
}

std::vector<FeedEntry> parseFeed(fernlatch::ByteView bytes) {
    // Parsing with exceptions off gives a discarded value for bad JSON instead of throwing the
    // library's own exception, so the caller sees only UpdateError.
    const json document = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded()) throw UpdateError::feed("not JSON");
    // find is only called on an object; anything else goes straight to the "no \"versions\" list"
    // error.
    const auto versions = document.is_object() ? document.find("versions") : document.end();
    if (!document.is_object() || versions == document.end() || !versions->is_array()) {
        throw UpdateError::feed("no \"versions\" list");
    }
    std::vector<FeedEntry> entries;
    for (std::size_t index = 0; index < versions->size(); ++index)
        entries.push_back(readEntry((*versions)[index], index));
    return entries;
}

std::optional<FeedEntry> newestOffer(const std::vector<FeedEntry>& entries, const QString& running,
                                     const std::optional<QString>& skipped) {
    // max_element keeps the first of entries that compare equal, so with two spellings of the same
    // version the earlier one in the feed wins.
    const auto newest = std::max_element(entries.begin(), entries.end(), [](const FeedEntry& a, const FeedEntry& b) {
        return compareVersions(a.version, b.version) < 0;
    });
    // An empty feed yields end() and so nullopt; a newest version equal to the running one is not
    // offered.
    if (newest == entries.end() || compareVersions(newest->version, running) <= 0) return std::nullopt;
    // Only the newest is checked against the skipped text: with 2.0 running, 2.1 and 2.2 in the
    // feed and 2.2 skipped, nothing is offered at all.
    if (skipped && newest->version == *skipped) return std::nullopt;
    return *newest;
}

}  // namespace ostrel::updates
