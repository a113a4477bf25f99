#include "FernLatchMenu/Models/ClipHistory.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchMenu/Models/JsonLinesFile.h"
#include "FernLatchMenu/Models/JsonListFile.h"
#include "Platform/JsonFields.h"
#include "Platform/Log.h"
#include "Platform/SecureFile.h"
#include "Platform/UnicodeText.h"
#include "Platform/Uuid.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::JsonFieldError;

namespace {

const platform::Logger& clipLog() {
    static const platform::Logger logger("clips");
    return logger;
}

constexpr std::string_view unreadableSnapshot = "clip history unreadable, starting empty: ";
constexpr std::string_view unreadableJournal = "clip history journal unreadable, left out: ";
constexpr std::string_view damagedSuffix = ".damaged";
constexpr std::string_view unfinishedJournal = "clip history journal ends in an unfinished line, left out";
constexpr std::string_view saveFailed = "clip history save failed: ";

json clipJson(const Clip& clip) {
    json object{{"id", clip.id},
                {"text", clip.text},
                {"direction", directionName(clip.direction)},
                {"peerName", clip.peerName},
                {"date", secondsSince1970(clip.date)}};
    if (clip.peerPubkey) object["peerPubkey"] = *clip.peerPubkey;
    return object;
}

// Throws JsonFieldError naming the first fault.
Clip clipFromJson(const json& object) {
    const platform::JsonFields fields(object);
    Clip clip;
    clip.id = fields.text("id");
    if (!platform::isUuidString(clip.id)) throw JsonFieldError::wrongType("id", "is not a UUID");
    clip.text = fields.text("text");
    const std::string direction = fields.text("direction");
    if (direction == directionName(Clip::Direction::incoming)) {
        clip.direction = Clip::Direction::incoming;
    } else if (direction == directionName(Clip::Direction::outgoing)) {
        clip.direction = Clip::Direction::outgoing;
    } else {
        throw JsonFieldError::wrongType("direction", "is neither \"incoming\" nor \"outgoing\"");
    }
    clip.peerName = fields.text("peerName");
    clip.peerPubkey = fields.optionalText("peerPubkey");
    const auto date = dateFromSecondsSince1970(fields.number("date"));
    if (!date) throw JsonFieldError::wrongType("date", "is not a time");
    clip.date = *date;
    return clip;
}

bool isAscii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The text as it is compared: its canonical form (ASCII is its own), none when it is ill-formed, as it then
// equals only itself.
std::optional<std::string> comparedForm(const std::string& text) {
    return isAscii(text) ? std::optional(text) : platform::canonicalForm(text);
}

// The key a text is indexed and looked up under: the hash of its canonical form, or of its bytes. A text
// that is its own form, as nearly every clip is, is hashed without making a copy of it.
std::size_t textKey(std::string_view text, const std::optional<std::string>& form) {
    return std::hash<std::string_view>{}(form ? std::string_view(*form) : text);
}

std::size_t textKey(const std::string& text) {
    if (isAscii(text) || platform::isCanonicalForm(text)) return textKey(text, std::nullopt);
    return textKey(text, platform::canonicalForm(text));
}

// The snapshot's clips; nullopt when the file is faulty (logged).
std::optional<std::vector<Clip>> readSnapshot(const fs::path& file) {
    try {
        return JsonListFile::read<Clip>(file, clipFromJson).value_or(std::vector<Clip>());
    } catch (const std::exception& error) {
        clipLog().error(std::string(unreadableSnapshot) + error.what());
        return std::nullopt;
    }
}

// Moves a journal with a faulty line aside, the newest as clips.journal.damaged and those moved aside
// before on to ".damaged.2" and so on, the oldest of ClipHistory::damagedKept dropped: the next save would
// otherwise remove what each still holds, which may be recovered by hand.
void keepDamaged(const fs::path& file) {
    const auto kept = [&](int number) {
        fs::path path = file;
        path += damagedSuffix;
        if (number > 1) path += "." + std::to_string(number);
        return path;
    };
    std::error_code ignored;  // fewer kept so far
    for (int number = ClipHistory::damagedKept - 1; number >= 1; --number) {
        fs::rename(kept(number), kept(number + 1), ignored);
    }
    std::error_code error;
    fs::rename(file, kept(1), error);
    clipLog().error(error ? "clip history journal not kept aside: " + error.message()
                          : "clip history journal kept as " + kept(1).string());
}

using Journal = JsonLinesFile::Contents<Clip>;

// The journal's clips, oldest first, and its whole lines; each fault is logged. A journal with a faulty
// line gives no clips: one read only in part would show a history with a hole in it.
Journal readJournal(const fs::path& file, const std::atomic<bool>& stop) {
    Journal journal;
    try {
        journal = JsonLinesFile::read<Clip>(file, clipFromJson, stop);
    } catch (const platform::FileError& error) {
        if (error.errorCase() != platform::FileErrorCase::notFound)
            clipLog().error(std::string(unreadableJournal) + error.what());
        return {};
    }
    if (journal.fault) {
        clipLog().error(std::string(unreadableJournal) + *journal.fault);
        keepDamaged(file);
        journal.values.clear();
    }
    if (journal.unfinished) clipLog().error(std::string(unfinishedJournal));
    return journal;
}

}  // namespace

std::string_view directionName(Clip::Direction direction) {
    return direction == Clip::Direction::incoming ? "incoming" : "outgoing";
}

ClipHistory::ClipHistory(fs::path filePath, Writer writer)
    : filePath_(std::move(filePath)), writer_(std::move(writer)) {
    io_.post([this] {
        read_ = read(filePath_, stopReading_);
        platform::MainQueue::post(this, [this] { takeRead(); });
    });
}

ClipHistory::~ClipHistory() {
    if (!loaded_) {
        // A long history is not read to the end only to be written back: the files stay as they are, and
        // the clips recorded meanwhile go after what they hold. A change to the whole list needs the file's
        // clips, and waits for them.
        if (owed_ != Owed::whole) stopReading_ = true;
        io_.waitUntilIdle();
        if (read_.stopped) {
            const std::vector<Clip>& list = clips_.value();
            const auto added = static_cast<std::ptrdiff_t>(std::min(added_, list.size()));
            if (added > 0) {
                io_.post([writer = writer_, file = filePath_,
                          save = Save{Save::Kind::append, std::vector<Clip>(list.rend() - added, list.rend())}] {
                    writer(save, file);
                });
            }
            return;
        }
        takeRead();
    }
    saveNow();
}

ClipHistory::Read ClipHistory::read(const fs::path& file, const std::atomic<bool>& stop) {
    std::optional<std::vector<Clip>> snapshot = readSnapshot(file);
    const Read stopped{.clips = {}, .journalLines = 0, .wholeSaveNeeded = false, .stopped = true};
    if (stop) return stopped;
    Journal journal = readJournal(journalPath(file), stop);
    if (journal.stopped) return stopped;
    Read read{.clips = {},
              .journalLines = journal.lines,
              .wholeSaveNeeded = !snapshot || journal.fault || journal.unfinished};
    if (!snapshot) snapshot.emplace();
    // Only a crash between a whole save's two steps leaves journal clips in the snapshot; the set is of the
    // journal's ids, which the bound keeps small, rather than of the snapshot's.
    std::unordered_set<std::string> journalIds;
    for (const Clip& clip : journal.values) journalIds.insert(clip.id);
    std::unordered_set<std::string> inSnapshot;
    if (!journalIds.empty()) {
        for (const Clip& clip : *snapshot) {
            if (journalIds.contains(clip.id)) inSnapshot.insert(clip.id);
        }
    }
    read.wholeSaveNeeded = read.wholeSaveNeeded || !inSnapshot.empty();
    read.clips.reserve(journal.values.size() + snapshot->size());
    for (auto clip = journal.values.rbegin(); clip != journal.values.rend(); ++clip) {
        if (!inSnapshot.contains(clip->id)) read.clips.push_back(std::move(*clip));
    }
    read.clips.insert(read.clips.end(), std::make_move_iterator(snapshot->begin()),
                      std::make_move_iterator(snapshot->end()));
    read.placesByKey = places(read.clips);
    return read;
}

ClipHistory::Places ClipHistory::places(const std::vector<Clip>& list, std::size_t older) {
    Places indexed;
    indexed.reserve(list.size());
    for (std::size_t position = 0; position < list.size(); ++position)
        indexed.emplace(textKey(list[position].text), older + list.size() - 1 - position);
    return indexed;
}

void ClipHistory::takeRead() {
    if (std::exchange(loaded_, true)) return;
    journalLines_ = read_.journalLines;
    wholeSaveNeeded_ = read_.wholeSaveNeeded;
    if (!read_.clips.empty()) {
        std::vector<Clip> list = clips_.value();
        Places indexed = std::move(read_.placesByKey);
        indexed.merge(places(list, read_.clips.size()));
        list.insert(list.end(), std::make_move_iterator(read_.clips.begin()),
                    std::make_move_iterator(read_.clips.end()));
        clips_ = std::move(list);
        placesByKey_ = std::move(indexed);
        indexed_ = true;
    }
    read_ = {};
    saveNow();
}

void ClipHistory::add(Clip clip) {
    const bool indexed = indexed_;
    // Made at its size, the newest first: copied once, never moved along again.
    const std::vector<Clip>& before = clips_.value();
    std::vector<Clip> list;
    list.reserve(before.size() + 1);
    list.push_back(std::move(clip));
    list.insert(list.end(), before.begin(), before.end());
    clips_ = std::move(list);
    if (indexed) {
        const std::string& text = clips_.value().front().text;
        placesByKey_.emplace(textKey(text), clips_.value().size() - 1);
        indexed_ = true;
    }
    ++added_;
    owe(Owed::append);
}

void ClipHistory::clear() {
    clips_ = std::vector<Clip>();
    owe(Owed::whole);
}

void ClipHistory::owe(Owed save) {
    const bool scheduled = owed_ != Owed::nothing;
    owed_ = std::max(owed_, save);
    if (!scheduled) platform::MainQueue::post(this, [this] { saveNow(); });
}

void ClipHistory::saveNow() {
    if (!loaded_) return;  // the read's landing saves what is owed
    const Owed owed = std::exchange(owed_, Owed::nothing);
    const std::size_t added = std::exchange(added_, 0);
    if (owed == Owed::nothing) return;
    const std::vector<Clip>& list = clips_.value();
    Save save{Save::Kind::whole, {}};
    if (owed == Owed::append && !wholeSaveNeeded_ && journalLines_ + added <= journalBound) {
        save = {Save::Kind::append, std::vector<Clip>(list.rend() - static_cast<std::ptrdiff_t>(added), list.rend())};
        journalLines_ += added;
    } else {
        save.clips = list;
        journalLines_ = 0;
        wholeSaveNeeded_ = false;
    }
    io_.post([this, writer = writer_, save = std::move(save), file = filePath_] {
        // A failed append may leave part of a line at the journal's end, and the journal lacks its clips.
        if (!writer(save, file) && save.kind == Save::Kind::append) {
            platform::MainQueue::post(this, [this] { wholeSaveNeeded_ = true; });
        }
    });
}

std::optional<Clip> ClipHistory::clipOnClipboard(const std::optional<std::string>& text) const {
    if (!text || text->empty()) return std::nullopt;
    const std::vector<Clip>& list = clips_.value();
    if (!indexed_) {
        placesByKey_ = places(list);
        indexed_ = true;
    }
    if (*text != lookedUp_) {
        lookedUp_ = *text;
        lookedUpForm_ = comparedForm(lookedUp_);
        lookedUpKey_ = textKey(lookedUp_, lookedUpForm_);
    }
    std::optional<std::size_t> newest;
    const auto [first, last] = placesByKey_.equal_range(lookedUpKey_);
    for (auto entry = first; entry != last; ++entry) {
        const std::size_t position = list.size() - 1 - entry->second;
        if (newest && position > *newest) continue;
        const std::string& candidate = list[position].text;
        if (candidate == *text || (lookedUpForm_ && comparedForm(candidate) == lookedUpForm_)) newest = position;
    }
    return newest ? std::optional(list[*newest]) : std::nullopt;
}

fs::path ClipHistory::journalPath(const fs::path& file) {
    return fs::path(file).replace_extension(".journal");
}

bool ClipHistory::save(const Save& save, const fs::path& file) {
    return save.kind == Save::Kind::whole ? write(save.clips, file) : append(save.clips, file);
}

bool ClipHistory::write(const std::vector<Clip>& clips, const fs::path& file) {
    try {
        JsonListFile::write(file, clips, clipJson);
        fs::remove(journalPath(file));
        return true;
    } catch (const std::exception& error) {
        clipLog().error(std::string(saveFailed) + error.what());
        return false;
    }
}

bool ClipHistory::append(const std::vector<Clip>& added, const fs::path& file) {
    try {
        JsonLinesFile::append(journalPath(file), added, clipJson);
        return true;
    } catch (const std::exception& error) {
        clipLog().error(std::string(saveFailed) + error.what());
        return false;
    }
}

}  // namespace fernlatch::menu
