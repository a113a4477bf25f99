#include "FernLatchMenu/Models/ClipHistory.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchMenu/Models/JsonListFile.h"
#include "Platform/JsonFields.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Platform/Uuid.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::JsonFieldError;

namespace {

const platform::Logger& log() {
    static const platform::Logger logger("clips");
    return logger;
}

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

std::vector<Clip> load(const fs::path& file) {
    try {
        return JsonListFile::read<Clip>(file, clipFromJson).value_or(std::vector<Clip>());
    } catch (const std::exception& error) {
        log().error(std::string("clip history unreadable, starting empty: ") + error.what());
        return {};
    }
}

}  // namespace

std::string_view directionName(Clip::Direction direction) {
    return direction == Clip::Direction::incoming ? "incoming" : "outgoing";
}

ClipHistory::ClipHistory(fs::path filePath, Writer writer)
    : filePath_(std::move(filePath)), writer_(std::move(writer)) {
    io_.post([this] {
        read_ = load(filePath_);
        platform::MainQueue::post(this, [this] { takeRead(); });
    });
}

ClipHistory::~ClipHistory() {
    if (!loaded_) {
        io_.waitUntilIdle();
        takeRead();
    }
    saveNow();
}

void ClipHistory::takeRead() {
    if (std::exchange(loaded_, true)) return;
    if (!read_.empty()) {
        std::vector<Clip> list = clips.value();
        list.insert(list.end(), std::make_move_iterator(read_.begin()), std::make_move_iterator(read_.end()));
        read_ = {};
        clips = std::move(list);
    }
    saveNow();
}

void ClipHistory::scheduleSave() {
    if (saveScheduled_) return;
    saveScheduled_ = true;
    platform::MainQueue::post(this, [this] { saveNow(); });
}

void ClipHistory::saveNow() {
    if (!loaded_) return;  // the read's landing saves what is owed
    if (!std::exchange(saveScheduled_, false)) return;
    io_.post([writer = writer_, list = clips.value(), file = filePath_] { writer(list, file); });
}

std::optional<Clip> ClipHistory::clipOnClipboard(const std::optional<std::string>& text) const {
    if (!text || text->empty()) return std::nullopt;
    // Two texts of ASCII alone are canonically equal only when they are equal byte for byte, which spares
    // the normalizing of most clips in a long history.
    const bool asciiText = isAscii(*text);
    for (const Clip& clip : clips.value()) {
        if (asciiText && isAscii(clip.text) ? clip.text == *text : platform::canonicallyEqual(clip.text, *text)) {
            return clip;
        }
    }
    return std::nullopt;
}

void ClipHistory::write(const std::vector<Clip>& clips, const fs::path& file) {
    try {
        JsonListFile::write(file, clips, clipJson);
    } catch (const std::exception& error) {
        log().error(std::string("clip history save failed: ") + error.what());
    }
}

}  // namespace fernlatch::menu
