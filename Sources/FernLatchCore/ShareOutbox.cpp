/*
 * Implements the hand-off folder the share helper and the application share. It finds the
 * container and keeps the peers list there, and it encodes and decodes batch manifests, counting a
 * manifest's values before it builds any of them. It lists ready batches, picks the staged files
 * worth sending, and judges how far an open batch's helper has got. It also appends to and reads
 * back a per-batch sent record, from which it computes what each phone still lacks. Reading
 * failures come back as nullopt or an empty result rather than as exceptions, and JSON files are
 * opened without following links and are size-checked through the opened descriptor.
 */
#include "FernLatchCore/ShareOutbox.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "Platform/Bytes.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Json.h"
#include "Platform/NamedSignal.h"
#include "Platform/Paths.h"
#include "Platform/SecureFile.h"
#include "Platform/StagingFolder.h"

namespace fernlatch {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr char outboxFolderName[] = "Outbox";
constexpr char peersFileName[] = "peers.json";

// appGroupDir throws PathError when there is no home folder; turning that into nullopt lets every
// public caller answer an empty result instead of throwing.
std::optional<fs::path> container() {
    try {
        return platform::appGroupDir();
    } catch (const platform::PathError&) {
        return std::nullopt;  // no home folder, so no data folder to hold the container
    }
}

// lstat's file type, or 0 when there is no entry.
mode_t entryType(const fs::path& path) {
    struct stat status {};
    // lstat reports a symbolic link as S_IFLNK rather than its target's type, and the mask keeps
    // only the type bits so the result compares directly with S_IFDIR or S_IFREG.
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// The same of `name` in `folder`.
mode_t entryType(const platform::Folder& folder, std::string_view name) {
    struct stat status {};
    // Looked up relative to the folder already opened, so a path later replaced by another folder
    // or a link is never consulted.
    return folder.entry(name, status) ? status.st_mode & S_IFMT : 0;
}

// The text of `file` when it is a regular file of at most maxListBytes; nullopt for anything else or on a
// read failure.
std::optional<std::string> readListFile(const platform::FileDescriptor& file) {
    struct stat status {};
    // The type and size come from fstat on the descriptor actually opened, not from the name, so
    // an entry swapped after the open cannot change what is checked.
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uintmax_t>(status.st_size) > ShareOutbox::maxListBytes) {
        return std::nullopt;
    }
    // One byte more than its size, to see a file that grew meanwhile past the limit.
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t count = file.readFull({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    // A read past the limit can only happen when the file stood exactly at maxListBytes and then
    // grew; such a read returns limit + 1 bytes and is refused, while a shorter read just shrinks
    // the text.
    if (count < 0 || static_cast<std::uintmax_t>(count) > ShareOutbox::maxListBytes) return std::nullopt;
    text.resize(static_cast<std::size_t>(count));
    return text;
}

// Opened without following a link in the file's place and without waiting on a FIFO.
constexpr int listFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::optional<std::string> readRegularFile(const fs::path& file) {
    return readListFile(platform::FileDescriptor(::open(file.c_str(), listFileFlags)));
}

// Opens the name relative to the batch folder's descriptor, with the same flags as the path form.
std::optional<std::string> readRegularFile(const platform::Folder& folder, std::string_view name) {
    return readListFile(folder.openEntry(name, listFileFlags));
}

// Returns a pointer into `object`, valid only while it lives; nullptr tells a missing key apart
// from one whose value is null.
const json* member(const json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An empty string is accepted; a missing key or a non-string value gives nullopt.
std::optional<std::string> requiredText(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// All or nothing: one element that jsonInt64 does not accept fails the whole list, and an empty
// array gives an empty vector.
std::optional<std::vector<std::int64_t>> numberList(const json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::int64_t> numbers;
    for (const json& element : value) {
        const auto number = platform::jsonInt64(element);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    return numbers;
}

// All or nothing like numberList: any non-string element fails the list.
std::optional<std::vector<std::string>> textList(const json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const json& element : value) {
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

// Counts the values of a JSON text as it is parsed, and stops the parse once they are more than a limit: a
// text is looked at for its size before anything of it is kept.
class ValueCount : public nlohmann::json_sax<json> {
public:
    explicit ValueCount(std::size_t limit) : limit_(limit) {}

    // Every value and every container start counts, while keys and end events do not, so
    // {"a":[1,2]} counts four.
    bool null() override { return counted(); }
    bool boolean(bool) override { return counted(); }
    bool number_integer(number_integer_t) override { return counted(); }
    bool number_unsigned(number_unsigned_t) override { return counted(); }
    bool number_float(number_float_t, const string_t&) override { return counted(); }
    bool string(string_t&) override { return counted(); }
    bool binary(binary_t&) override { return counted(); }
    bool start_object(std::size_t) override { return counted(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return counted(); }
    bool end_array() override { return true; }
    // Returning false stops the parse at the first syntax error; the later full parse then rejects
    // that text itself.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    // count_ passes the limit only at the value that returned false and stopped the parse, so this
    // is true exactly when the text had too many values.
    bool overLimit() const { return count_ > limit_; }

private:
    bool counted() { return ++count_ <= limit_; }

    const std::size_t limit_;
    std::size_t count_ = 0;
};

// The values a manifest of a batch of maxBatchFiles files holds at most: a name, a source and a size each,
// a few target keys, and its scalars.
constexpr std::size_t maxManifestValues = 3 * ShareOutbox::maxBatchFiles + 1024;

json peerJson(const ShareOutbox::SharePeer& peer) {
    // The subtitle is written even when empty, so it appears as "" rather than being left out.
    return {{"hostname", peer.hostname}, {"pubkey", peer.pubkey}, {"subtitle", peer.subtitle}};
}

std::optional<ShareOutbox::SharePeer> decodePeer(const json& object) {
    if (!object.is_object()) return std::nullopt;
    auto hostname = requiredText(object, "hostname");
    auto pubkey = requiredText(object, "pubkey");
    if (!hostname || !pubkey) return std::nullopt;
    std::string subtitle;
    // A missing or null subtitle reads as ""; any other non-string value rejects the whole peer.
    if (const json* value = member(object, "subtitle"); value != nullptr && !value->is_null()) {
        if (!value->is_string()) return std::nullopt;
        subtitle = value->get<std::string>();
    }
    return ShareOutbox::SharePeer{std::move(*hostname), std::move(*pubkey), std::move(subtitle)};
}

}  // namespace

std::optional<fs::path> ShareOutbox::outboxRoot() {
    auto folder = container();
    if (!folder) return std::nullopt;
    return outboxRoot(*folder);
}

// Only joins the path; whether the folder exists is not checked.
fs::path ShareOutbox::outboxRoot(const fs::path& container) {
    return container / outboxFolderName;
}

std::optional<fs::path> ShareOutbox::peersFilePath() {
    auto folder = container();
    if (!folder) return std::nullopt;
    return *folder / peersFileName;
}

void ShareOutbox::writePeers(const std::vector<SharePeer>& peers) {
    // Without a container nothing is written and nothing is reported.
    if (auto folder = container()) writePeers(peers, *folder);
}

void ShareOutbox::writePeers(const std::vector<SharePeer>& peers, const fs::path& folder) {
    const fs::path file = folder / peersFileName;
    // An empty peer list still replaces the file with an empty array.
    json list = json::array();
    for (const SharePeer& peer : peers) list.push_back(peerJson(peer));
    try {
        // Both kinds of failure are swallowed, so whatever peers.json held before stays in place.
        platform::SecureFile::writeAtomically(file, asBytes(platform::jsonCompactEscapedSlashes(list)));
    } catch (const json::exception&) {
    } catch (const platform::FileError&) {
    }
}

std::vector<ShareOutbox::SharePeer> ShareOutbox::readPeers() {
    auto file = peersFilePath();
    if (!file) return {};
    auto text = readRegularFile(*file);
    if (!text) return {};
    json list = json::parse(*text, nullptr, false);
    if (!list.is_array()) return {};  // a parse failure gives a discarded value, which is not an array
    std::vector<SharePeer> peers;
    for (const json& element : list) {
        auto peer = decodePeer(element);
        // One bad element drops the whole list, so the helper never offers part of it.
        if (!peer) return {};
        peers.push_back(std::move(*peer));
    }
    return peers;
}

void ShareOutbox::postPending() {
    platform::postNamedSignal(pendingNotification);
}

std::string ShareOutbox::encodeManifest(const Manifest& manifest) {
    // nlohmann::json keeps object keys in a std::map by default, which is what gives the sorted
    // key order of the written text.
    json object = {{"id", manifest.id}, {"createdAtMs", manifest.createdAtMs}, {"files", manifest.files}};
    // Absent optionals are left out, so absent and an empty list stay distinguishable after a
    // round trip.
    if (manifest.targetPubkeys) object["targetPubkeys"] = *manifest.targetPubkeys;
    if (manifest.sources) object["sources"] = *manifest.sources;
    if (manifest.sizes) object["sizes"] = *manifest.sizes;
    if (manifest.failure) object["failure"] = *manifest.failure;
    return platform::jsonCompactEscapedSlashes(object);
}

std::optional<ShareOutbox::Manifest> ShareOutbox::decodeManifest(std::string_view text) {
    ValueCount count(maxManifestValues);
    // The counting pass keeps nothing of the text, so an oversized manifest is refused before any
    // of it is built in memory.
    json::sax_parse(text, &count);
    if (count.overLimit()) return std::nullopt;
    json object = json::parse(text, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    auto id = requiredText(object, "id");
    const json* createdAt = member(object, "createdAtMs");
    auto createdAtMs = createdAt ? platform::jsonInt64(*createdAt) : std::nullopt;
    const json* fileList = member(object, "files");
    auto files = fileList ? textList(*fileList) : std::nullopt;
    // A "files" list longer than maxBatchFiles rejects the whole manifest, not just the extra
    // names.
    if (!id || !createdAtMs || !files || files->size() > maxBatchFiles) return std::nullopt;
    Manifest manifest{std::move(*id), *createdAtMs, std::move(*files), std::nullopt};
    // Null reads as absent here, but a value that is not a list of texts rejects the manifest,
    // unlike sources and sizes.
    if (const json* targets = member(object, "targetPubkeys"); targets != nullptr && !targets->is_null()) {
        manifest.targetPubkeys = textList(*targets);
        if (!manifest.targetPubkeys) return std::nullopt;
    }
    if (const json* sources = member(object, "sources"); sources != nullptr) {
        manifest.sources = textList(*sources);
        // For example, three files with two sources leaves sources absent while the batch still
        // decodes.
        if (manifest.sources && manifest.sources->size() != manifest.files.size()) manifest.sources.reset();
    }
    if (const json* sizes = member(object, "sizes"); sizes != nullptr) {
        manifest.sizes = numberList(*sizes);
        if (manifest.sizes && manifest.sizes->size() != manifest.files.size()) manifest.sizes.reset();
    }
    // A non-string failure is ignored rather than rejecting the manifest.
    if (const json* failure = member(object, "failure"); failure != nullptr && failure->is_string()) {
        manifest.failure = failure->get<std::string>();
    }
    return manifest;
}

bool ShareOutbox::isPlainName(std::string_view name) {
    // For example "a/b" and ".." are refused, while ".hidden" is accepted; callers that want no
    // hidden names check the leading dot themselves.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool ShareOutbox::isBatchOwnName(std::string_view name) {
    return name == manifestName || name == sentRecordName || name == stagingManifestName || name == incomingFolderName;
}

std::vector<fs::path> ShareOutbox::readyBatches() {
    auto root = outboxRoot();
    if (!root) return {};
    return readyBatches(*root);
}

std::vector<fs::path> ShareOutbox::readyBatches(const fs::path& outbox) {
    std::vector<fs::path> batches;
    std::error_code error;
    // An outbox that is missing or unreadable sets `error` at construction and yields an empty
    // list; a later error ends the listing with what was found so far.
    for (fs::directory_iterator it(outbox, error), end; !error && it != end; it.increment(error)) {
        const fs::path& batch = it->path();
        std::string name = batch.filename().string();
        if (!isPlainName(name) || name.front() == '.') continue;
        // Because lstat is used, a link to a folder or to a manifest does not make a batch.
        if (entryType(batch) == S_IFDIR &&
            (entryType(batch / manifestName) == S_IFREG || entryType(batch / stagingManifestName) == S_IFREG)) {
            batches.push_back(batch);
        }
    }
    return batches;
}

std::optional<ShareOutbox::Manifest> ShareOutbox::readManifest(const platform::Folder& batch) {
    auto text = readRegularFile(batch, manifestName);
    if (!text) return std::nullopt;
    return decodeManifest(*text);
}

std::optional<ShareOutbox::BatchManifest> ShareOutbox::readBatch(const platform::Folder& batch) {
    // Any entry under the manifest name, even one that is not regular, makes the manifest decide;
    // if it does not read, the batch is refused instead of falling back to the staging manifest.
    if (entryType(batch, manifestName) != 0) {
        auto manifest = readManifest(batch);
        if (!manifest) return std::nullopt;
        return BatchManifest{std::move(*manifest), false};
    }
    auto text = readRegularFile(batch, stagingManifestName);
    auto manifest = text ? decodeManifest(*text) : std::nullopt;
    if (!manifest) return std::nullopt;
    return BatchManifest{std::move(*manifest), true};
}

std::vector<ShareOutbox::StagedFile> ShareOutbox::stagedFiles(const platform::Folder& batch, const Manifest& manifest,
                                                              bool open) {
    std::vector<StagedFile> files;
    // The index also reads sources and sizes, which decodeManifest leaves either absent or exactly
    // as long as files.
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const std::string& name = manifest.files[i];
        if (!isPlainName(name) || isBatchOwnName(name)) continue;
        const mode_t type = entryType(batch, name);
        // A regular file is always kept and a missing one only while open; a folder, link or other
        // type is always skipped.
        if (type != S_IFREG && (!open || type != 0)) continue;
        fs::path copy = batch.path() / name;
        std::optional<fs::path> source;
        if (manifest.sources) {
            const std::string& path = (*manifest.sources)[i];
            // Relative or empty entries, such as the "" for a path that is not UTF-8, give no
            // source.
            if (path.starts_with('/') && path.find('\0') == std::string::npos) source = path;
        }
        std::optional<std::int64_t> size;
        if (manifest.sizes) size = (*manifest.sizes)[i];
        files.push_back({std::move(copy), std::move(source), size});
    }
    return files;
}

std::vector<bool> ShareOutbox::handedOver(const platform::Folder& batch, const std::vector<std::string>& names,
                                          std::size_t from) {
    const auto copyable = [](const std::string& name) { return isPlainName(name) && !isBatchOwnName(name); };
    const auto there = [&](const std::string& name) {
        // Any type of entry counts, in the batch folder or in .incoming, as a sign that the helper
        // has reached that name.
        return copyable(name) &&
               (entryType(batch, name) != 0 || entryType(batch, std::string(incomingFolderName) + "/" + name) != 0);
    };
    std::vector<bool> settled;
    for (std::size_t i = from; i < names.size(); ++i) {
        const std::string& name = names[i];
        // Trace with names [a,b,c] from 0: a regular gives true; b missing while c is present
        // gives false; c regular gives true, so [true,false,true]. If c were missing too, the
        // result would stop at [true].
        if (const mode_t type = copyable(name) ? entryType(batch, name) : 0; type != 0) {
            settled.push_back(type == S_IFREG);
            continue;
        }
        // Not there: passed over once the helper is at a later file, else still coming.
        const std::size_t end = std::min(names.size(), i + 1 + lookAhead);
        // A name no copy can take is settled as passed over at once, since the helper never hands
        // it over.
        const bool passed = !copyable(name) || std::any_of(names.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                                           names.begin() + static_cast<std::ptrdiff_t>(end), there);
        // Stops at the first file still coming, so the result can be shorter than names.size() -
        // from.
        if (!passed) break;
        settled.push_back(false);
    }
    return settled;
}

std::vector<std::string> ShareOutbox::removeAbandoned(const fs::path& outbox,
                                                      std::chrono::system_clock::time_point now) {
    std::vector<std::string> removed = platform::StagingFolder::removeAbandoned(outbox, now);
    for (const fs::path& batch : readyBatches(outbox)) {
        // Batches with a manifest entry are complete and never removed here; removeIfAbandoned
        // decides whether an open one is unheld and old enough.
        if (entryType(batch / manifestName) == 0 && platform::StagingFolder::removeIfAbandoned(batch, now)) {
            removed.push_back(batch.filename().string());
        }
    }
    return removed;
}

bool ShareOutbox::keepsSentRecord(const Manifest& manifest) {
    return std::ranges::find(manifest.files, sentRecordName) == manifest.files.end();
}

void ShareOutbox::recordSent(const platform::Folder& batch, std::string_view pubkey, std::string_view name) {
    try {
        // Each line starts with its line break, so a line an earlier run cut short ends before the next.
        const std::string line = "\n" + json::array({pubkey, name}).dump();
        platform::SecureFile::append(batch, sentRecordName, asBytes(line));
    } catch (const json::exception&) {
    } catch (const platform::FileError&) {
    }
}

std::map<std::string, std::vector<std::string>> ShareOutbox::sentFiles(const platform::Folder& batch) {
    const auto text = readRegularFile(batch, sentRecordName);
    if (!text) return {};
    return decodeSentRecord(*text);
}

std::map<std::string, std::vector<std::string>> ShareOutbox::decodeSentRecord(std::string_view text) {
    std::map<std::string, std::vector<std::string>> sent;
    std::string_view rest = text;
    while (!rest.empty()) {
        // find gives npos on a last line without a line break, and the min turns that into the
        // rest's length.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        // The empty segment before each leading "\n" parses to a discarded value and is skipped,
        // as is a cut-off last line; for example "\n[\"k\",\"a\"]\n[\"k\",\"b" notes only "a" for
        // "k".
        const auto pair = textList(json::parse(rest.substr(0, end), nullptr, false));
        if (pair && pair->size() == 2) sent[(*pair)[0]].push_back((*pair)[1]);
        // The clamp lets the final segment, which has no line break after it, empty `rest` without
        // stepping past its end.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return sent;
}

std::vector<std::size_t> ShareOutbox::unsent(const std::vector<std::string>& names,
                                             const std::vector<std::string>& sent) {
    // The keys view strings in `sent`, which outlives this map.
    std::map<std::string_view, std::size_t> noted;
    for (const std::string& name : sent) ++noted[name];
    std::vector<std::size_t> rest;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto found = noted.find(names[i]);
        // Trace: names [a,a,b] and sent [a] give noted {a:1}; position 0 uses up that note, while
        // 1 and 2 remain, so the result is [1,2].
        if (found == noted.end() || found->second == 0) {
            rest.push_back(i);
        } else {
            --found->second;
        }
    }
    return rest;
}

std::vector<ShareOutbox::Rest> ShareOutbox::restToSend(const std::vector<std::string>& names,
                                                       const std::vector<std::string>& phoneKeys,
                                                       const std::map<std::string, std::vector<std::string>>& sent) {
    std::vector<Rest> rests;
    for (std::size_t phone = 0; phone < phoneKeys.size(); ++phone) {
        const auto noted = sent.find(phoneKeys[phone]);
        std::vector<std::size_t> missing =
            unsent(names, noted == sent.end() ? std::vector<std::string>() : noted->second);
        if (missing.empty()) continue;
        // Phones whose missing positions are equal share one job; for example p0 and p2 both
        // missing [1,2], while p1 has everything, give one Rest {[1,2],[0,2]}.
        const auto rest = std::ranges::find(rests, missing, &Rest::files);
        if (rest != rests.end()) {
            rest->phones.push_back(phone);
        } else {
            rests.push_back({std::move(missing), {phone}});
        }
    }
    return rests;
}

}  // namespace fernlatch
