// The breadcrumb diary: what the program did lately, what it did in the run before, the last error the
// user saw, and a rolling log of errors and warnings, so that a problem report can say what led up to it.
//
//     Diary diary(Config::folder());
//     diary.startRun();                       // once at launch: the previous run's steps are kept aside
//     diary.note("Opened the popover");
//     diary.log(Diary::Level::error, "Couldn't reach the phone", /*shown=*/true);
//     std::optional<std::string> log = diary.errorLog();   // for upload
//
// Files, all directly in the given folder: "steps.json" (this run's steps, a JSON array of text, replaced
// on every note), "last-error.json" ({"at": ISO-8601, "text": …}) and "errors.log" (one line per entry:
// ISO-8601 time, "error" or "warning", the text). Limits count user-perceived characters (grapheme
// clusters): a step keeps its first 120, a log text its first 500 with each line feed turned into a
// space; at most 10 steps are kept; at the start of a run the log loses blank lines, lines without a
// leading time and lines older than 7 days, then its oldest lines until it holds at most 262,144 bytes
// (each line's UTF-8 bytes plus one). A log that is not valid UTF-8 is read with the bad bytes replaced
// (U+FFFD), so it is still pruned and sent.
//
// The previous run's steps are taken out of "steps.json" before this run can replace them: by
// startRun(), or by the first note() when that comes first. Nothing here fails or throws: a file that
// cannot be read counts as holding nothing, and a write that fails is skipped, leaving the state in memory
// as updated. Files are created with mode 0600 in a folder of mode 0700.
//
// Threads: a Diary belongs to one thread (the main thread for the report service). The steps file and the
// log appends are written by the diary's own background writer, one job at a time in the order issued;
// startRun() waits for the jobs already issued before it prunes the log; "last-error.json" is written at
// once on the calling thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/BackgroundWriter.h"

namespace ostrel::reports {

class Diary {
public:
    enum class Level { error, warning };

    struct LastError {
        std::string text;
        std::chrono::system_clock::time_point at;  // whole seconds
    };

    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::size_t stepLimit = 10;
    static constexpr std::size_t stepCharacters = 120;
    static constexpr std::size_t logTextCharacters = 500;
    static constexpr std::size_t logByteLimit = 262'144;
    static constexpr std::chrono::seconds logAge{604'800};

    explicit Diary(std::filesystem::path folder, Clock clock = std::chrono::system_clock::now);

    // Loads the previous run's steps and the last error, removes "steps.json" and prunes "errors.log".
    void startRun();

    void note(std::string_view text);

    // Appends a line to "errors.log"; when `shown`, the text also becomes the last error.
    void log(Level level, std::string_view text, bool shown);

    // The log's text for upload, cut from its oldest line to at most 262,144 bytes; nullopt when there is
    // no log or it is empty.
    std::optional<std::string> errorLog() const;

    // Blocks until every write issued so far is on disk.
    void waitForWrites();

    const std::vector<std::string>& steps() const { return steps_; }
    const std::vector<std::string>& previousSteps() const { return previousSteps_; }
    const std::optional<LastError>& lastError() const { return lastError_; }

    std::filesystem::path stepsFile() const { return folder_ / "steps.json"; }
    std::filesystem::path lastErrorFile() const { return folder_ / "last-error.json"; }
    std::filesystem::path logFile() const { return folder_ / "errors.log"; }

private:
    void takePreviousRun();
    void pruneLog();

    std::filesystem::path folder_;
    Clock clock_;
    std::vector<std::string> steps_;
    std::vector<std::string> previousSteps_;
    std::optional<LastError> lastError_;
    bool tookPreviousRun_ = false;
    fernlatch::platform::BackgroundWriter writer_;  // destroyed first, finishing the writes still pending
};

}  // namespace ostrel::reports
