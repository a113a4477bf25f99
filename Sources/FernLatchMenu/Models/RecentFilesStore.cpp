/*
 * Keeps the list of recently sent and received files in a JSON list file. load reads the file and
 * keeps entries in file order, up to `limit`, whose paths still exist, giving each a fresh id.
 * When the file is missing, unreadable or fails to decode, load builds the list from the receive
 * folder's files instead, newest first. save writes the whole list and only logs a failure.
 */
#include "FernLatchMenu/Models/RecentFilesStore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "FernLatchMenu/Models/JsonListFile.h"
#include "Platform/JsonFields.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Platform/Uuid.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const platform::Logger& recentFilesLog() {
    static const platform::Logger logger("recent-files");
    return logger;
}

// A name that is not UTF-8 (a file another program named in the receive folder) is kept lossily, as the
// engine keeps such names; JSON cannot hold it, and one such entry must not fail every save.
json entryJson(const FileLog& entry) {
    // The date is stored as seconds since 1970, and the direction as a truth value that is true
    // for sent.
    json object{{"path", platform::utf8Lossy(entry.path.string())},
                {"bytes", entry.bytes},
                {"date", secondsSince1970(entry.date)},
                {"sent", entry.direction == FileLog::Direction::sent},
                {"peerName", platform::utf8Lossy(entry.peerName)}};
    // Left out when absent; optionalText reads the absence back as none.
    if (entry.peerPubkey) object["peerPubkey"] = *entry.peerPubkey;
    return object;
}

// Throws JsonFieldError naming the first fault. The entry gets no id here.
FileLog entryFromJson(const json& object) {
    const platform::JsonFields fields(object);
    FileLog entry;
    entry.path = fields.text("path");
    entry.bytes = fields.integer("bytes");
    const auto date = dateFromSecondsSince1970(fields.number("date"));
    // Thrown when the number does not convert to a date.
    if (!date) throw platform::JsonFieldError::wrongType("date", "is not a time");
    entry.date = *date;
    entry.direction = fields.boolean("sent") ? FileLog::Direction::sent : FileLog::Direction::received;
    entry.peerName = fields.text("peerName");
    entry.peerPubkey = fields.optionalText("peerPubkey");
    return entry;
}

// A file the receive service is still writing, or the sidecar that lets it resume one.
bool isPartialTransfer(std::string_view name) {
    // For example, "a.jpg.partial" and "a.jpg.partial.meta.json" are both skipped.
    return name.ends_with(".partial") || name.ends_with(".partial.meta.json");
}

std::vector<FileLog> seed(const fs::path& folder, std::size_t limit) {
    std::vector<FileLog> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Hidden names are skipped too, and so are write temporaries, since their names start with
        // a dot.
        if (name.starts_with('.') || isPartialTransfer(name)) continue;
        std::error_code statError;
        // symlink_status keeps links out of the list.
        if (!fs::is_regular_file(it->symlink_status(statError)) || statError) continue;
        FileLog entry;
        entry.id = platform::randomUuidString();
        entry.path = it->path();
        const std::uintmax_t size = it->file_size(statError);
        // A size or time that cannot be read gives 0 bytes or distantPast, and a file with
        // distantPast sorts last.
        entry.bytes = statError ? 0 : static_cast<std::int64_t>(size);
        const fs::file_time_type modified = it->last_write_time(statError);
        entry.date =
            statError
                ? distantPast
                : std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::file_clock::to_sys(modified));
        entry.direction = FileLog::Direction::received;
        entries.push_back(std::move(entry));
    }
    // Sorts newest first, with ties keeping directory order. For example, 30 files with limit 20
    // keep the 20 newest.
    std::ranges::stable_sort(entries, std::ranges::greater(), &FileLog::date);
    if (entries.size() > limit) entries.resize(limit);
    return entries;
}

}  // namespace

std::vector<FileLog> RecentFilesStore::load(const fs::path& file, const fs::path& receiveFolder, std::size_t limit) {
    std::optional<std::vector<FileLog>> stored;
    try {
        stored = JsonListFile::read<FileLog>(file, entryFromJson);
    } catch (const std::exception& error) {
        recentFilesLog().error(std::string("recent files unreadable: ") + error.what());
    }
    if (!stored) return seed(receiveFolder, limit);
    std::vector<FileLog> entries;
    for (FileLog& entry : *stored) {
        // The limit is checked before adding, so a limit of 0 gives an empty list. Entries dropped
        // as missing do not count toward the limit.
        if (entries.size() == limit) break;
        std::error_code ignored;
        // An error while checking counts as missing.
        if (!fs::exists(entry.path, ignored)) continue;
        // Ids are not stored in the file, so each load gives new ones.
        entry.id = platform::randomUuidString();
        entries.push_back(std::move(entry));
    }
    return entries;
}

void RecentFilesStore::save(const fs::path& file, const std::vector<FileLog>& entries) {
    try {
        JsonListFile::write(file, entries, entryJson);
    } catch (const std::exception& error) {
        // Encoding and write failures are logged here, so save never throws to its caller.
        recentFilesLog().error(std::string("recent files save failed: ") + error.what());
    }
}

}  // namespace fernlatch::menu
