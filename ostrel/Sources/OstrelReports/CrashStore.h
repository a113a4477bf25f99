// The stored crash diagnostics: the evidence of the program's crashes, kept until a report sends it or it
// grows old.
//
//     CrashStore crashes(Config::folder() / "crashes", diagnostics);
//     crashes.start([](auto newest) { notifyCrashed(newest); });   // stores what earlier runs left
//     for (const CrashStore::Crash& crash : crashes.all()) ...      // newest first
//     crashes.remove(crash);                                        // sent or dismissed
//
// Each crash is one file named by the FNV-1a 64 hash of its content (16 lower-case hexadecimal digits and
// ".json"), so a diagnostic handed over twice is stored once; its content is the diagnostic's JSON as
// recorded, written atomically with mode 0600, and its modification time is the end time of the payload
// that carried it. After every save (and at start) the store keeps only the 5 newest crashes of the last
// 30 days. When a save stored at least one crash that was not there before, the callback gets the newest
// date among them, once for the whole save. A crash whose file could not be written is not announced, and
// the diagnostic it came from stays with its source (a full disk loses no crash: the next start tries
// again).
//
// Nothing here fails or throws: a folder that cannot be listed is empty, a file that cannot be written,
// dated or deleted is skipped. Every call makes the folder first (mode 0700) when it is missing. One
// thread (the main thread for the report service).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OstrelReports/DiagnosticSource.h"
#include "Platform/Bytes.h"

namespace ostrel::reports {

class CrashStore {
public:
    using Date = std::chrono::system_clock::time_point;
    using OnFound = std::function<void(Date newest)>;

    struct Crash {
        std::filesystem::path file;
        Date date;  // the file's modification time; Date::min() when it cannot be read
    };

    static constexpr std::size_t keptCrashes = 5;
    static constexpr std::chrono::seconds keptAge{2'592'000};

    CrashStore(std::filesystem::path folder, DiagnosticSource& source);

    // Keeps the callback, prunes, starts the source's recording and stores what earlier runs left; the
    // source discards the payloads that are stored.
    void start(OnFound onFound);

    // Stores the crashes of `payloads`, prunes and announces what was new. Returns the positions of the
    // payloads whose crashes are all in the store now (written, or there already).
    std::vector<std::size_t> save(const std::vector<DiagnosticPayload>& payloads);

    // The stored crashes, newest first; files whose name does not end in ".json" are not crashes.
    std::vector<Crash> all() const;

    void remove(const Crash& crash) const;

    const std::filesystem::path& folder() const { return folder_; }

    static std::uint64_t fnv1a64(fernlatch::ByteView bytes);

    // The hash in 16 lower-case hexadecimal digits, then ".json".
    static std::string fileName(fernlatch::ByteView content);

private:
    void prune() const;
    void ensureFolder() const;

    std::filesystem::path folder_;
    DiagnosticSource& source_;
    OnFound onFound_;
};

}  // namespace ostrel::reports
