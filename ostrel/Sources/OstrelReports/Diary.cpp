/*
 * Keeps the breadcrumb state in memory and mirrors it to three files in one folder. note() and
 * log() hand their file writes to a background writer as self-contained jobs, in order.
 * takePreviousRun() must run before the first write to the steps file, so every public entry that
 * reads or replaces it calls it first. startRun() drains the writer and then rewrites the log from
 * its kept lines; errorLog() reads it back within the byte limit.
 */
#include "OstrelReports/Diary.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "OstrelReports/IsoTime.h"
#include "Platform/Json.h"
#include "Platform/SecureFile.h"
#include "Platform/UnicodeText.h"

namespace ostrel::reports {

namespace fs = std::filesystem;
using fernlatch::Bytes;
using fernlatch::platform::SecureFile;
using nlohmann::json;

namespace {

std::string firstCharacters(std::string_view text, std::size_t count) {
    return fernlatch::platform::characterPrefix(text, count, std::numeric_limits<std::size_t>::max());
}

std::optional<Bytes> readQuietly(const fs::path& file) {
    try {
        return SecureFile::readAll(file);
    } catch (const fernlatch::platform::FileError&) {
        return std::nullopt;
    }
}

void writeQuietly(const fs::path& file, const std::string& text) {
    try {
        SecureFile::writeAtomically(file, fernlatch::asBytes(text));
    } catch (const fernlatch::platform::FileError&) {
    }
}

// Appends to an existing file, or makes the file of this one line when it cannot be opened.
void appendQuietly(const fs::path& file, const std::string& line) {
    // O_NOFOLLOW makes a link at the log's name fail to open, so the line goes through the
    // fallback write instead.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        writeQuietly(file, line);
        return;
    }
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        // An interrupted write is retried, and a short write continues with the bytes left over;
        // any other failure or a zero write stops, leaving part of the line written.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd);
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // An empty line (a feed at position 0) is skipped; when there is no feed left, substr
        // takes the remainder as the last line.
        if (end != 0) lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Drops lines from the front (the oldest) until the rest, each counted with its line feed, fits `limit`.
void keepNewestWithin(std::vector<std::string_view>& lines, std::size_t limit) {
    std::size_t total = 0;
    for (std::string_view line : lines) total += line.size() + 1;
    std::size_t dropped = 0;
    while (total > limit) total -= lines[dropped++].size() + 1;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(dropped));
}

std::string joinedLines(const std::vector<std::string_view>& lines) {
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

std::optional<std::chrono::system_clock::time_point> lineTime(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    line.remove_prefix(start);
    // Only the first word after any leading spaces is parsed; a line made only of spaces has no
    // time and is dropped by pruneLog.
    return parseIsoTime(line.substr(0, line.find(' ')));
}

std::optional<Diary::LastError> decodeLastError(const Bytes& content) {
    const json object = json::parse(content.begin(), content.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    auto text = object.find("text");
    auto at = object.find("at");
    // Any missing member or any member of the wrong type discards the whole record.
    if (text == object.end() || at == object.end() || !text->is_string() || !at->is_string()) return std::nullopt;
    auto time = parseIsoTime(at->get<std::string>());
    if (!time) return std::nullopt;
    return Diary::LastError{text->get<std::string>(), *time};
}

std::vector<std::string> decodeSteps(const Bytes& content) {
    const json list = json::parse(content.begin(), content.end(), nullptr, false);
    if (!list.is_array()) return {};
    std::vector<std::string> steps;
    for (const json& step : list) {
        // One non-string element rejects the whole list, leaving no previous steps.
        if (!step.is_string()) return {};
        steps.push_back(step.get<std::string>());
    }
    return steps;
}

}  // namespace

Diary::Diary(fs::path folder, Clock clock) : folder_(std::move(folder)), clock_(std::move(clock)) {}

void Diary::startRun() {
    takePreviousRun();
    // Appends still queued would otherwise land after the prune has read the log, and the rewrite
    // could lose them.
    writer_.waitUntilIdle();
    pruneLog();
}

void Diary::note(std::string_view text) {
    takePreviousRun();
    steps_.push_back(firstCharacters(text, stepCharacters));
    // Only the newest stepLimit entries stay; an 11th note drops the oldest.
    if (steps_.size() > stepLimit) steps_.erase(steps_.begin(), steps_.end() - stepLimit);
    std::string encoded = fernlatch::platform::jsonCompact(steps_);
    // The job captures a JSON snapshot made now, so it writes this call's state even if later
    // notes change steps_ first.
    writer_.post([file = stepsFile(), encoded = std::move(encoded)] { writeQuietly(file, encoded); });
}

void Diary::log(Level level, std::string_view text, bool shown) {
    std::string cleaned = firstCharacters(text, logTextCharacters);
    for (char& c : cleaned) {
        if (c == '\n') c = ' ';
    }
    // The time is cut to whole seconds so that lastError_.at equals what parseIsoTime reads back
    // from the file.
    const auto now = std::chrono::floor<std::chrono::seconds>(clock_());
    const std::string time = isoTimeText(now);
    if (shown) {
        lastError_ = LastError{cleaned, now};
        writeQuietly(lastErrorFile(), fernlatch::platform::jsonCompact({{"at", time}, {"text", cleaned}}));
    }
    std::string line = time + (level == Level::error ? " error " : " warning ") + cleaned + "\n";
    writer_.post([file = logFile(), line = std::move(line)] { appendQuietly(file, line); });
}

std::optional<std::string> Diary::errorLog() const {
    auto content = readQuietly(logFile());
    if (!content) return std::nullopt;
    std::string text = fernlatch::platform::utf8Lossy(fernlatch::asText(*content));
    if (text.empty()) return std::nullopt;
    // A log already within the limit is returned untouched, empty lines included.
    if (text.size() <= logByteLimit) return text;
    auto lines = nonEmptyLines(text);
    keepNewestWithin(lines, logByteLimit);
    if (lines.empty()) return std::nullopt;
    return joinedLines(lines);
}

void Diary::waitForWrites() {
    writer_.waitUntilIdle();
}

void Diary::takePreviousRun() {
    if (tookPreviousRun_) return;
    tookPreviousRun_ = true;
    if (auto content = readQuietly(stepsFile())) previousSteps_ = decodeSteps(*content);
    if (auto content = readQuietly(lastErrorFile())) lastError_ = decodeLastError(*content);
    std::error_code ignored;
    // Removing the file keeps an older run's steps from being reported again when this run notes
    // nothing.
    fs::remove(stepsFile(), ignored);
}

void Diary::pruneLog() {
    auto content = readQuietly(logFile());
    if (!content) return;
    const std::string_view original = fernlatch::asText(*content);
    const std::string text = fernlatch::platform::utf8Lossy(original);
    const auto cutoff = clock_() - logAge;
    std::vector<std::string_view> kept;
    for (std::string_view line : nonEmptyLines(text)) {
        auto time = lineTime(line);
        if (time && *time >= cutoff) kept.push_back(line);
    }
    keepNewestWithin(kept, logByteLimit);
    const std::string pruned = joinedLines(kept);
    // The comparison uses the raw bytes, so a log with invalid UTF-8 is rewritten with
    // replacements even when no line was dropped.
    if (pruned != original) writeQuietly(logFile(), pruned);
}

}  // namespace ostrel::reports
