// More helpers for the tests of the tray program's services (beside MenuTesting.h): a diary that notes
// what it was told, files of a chosen size, waiting on the main thread's events, a send queue in a
// temporary home, and how failed expectations show the card's and the pairing's phases.
//
//     RecordingBreadcrumbs diary;
//     ...
//     ASSERT_TRUE(waitUntil([&] { return !diary.lines.empty(); }));
#pragma once

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/Breadcrumbs.h"
#include "FernLatchMenu/Services/PairController.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/PopoverSends.h"
#include "FernLatchMenu/Services/SendQueue.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "Platform/Bytes.h"
#include "Platform/SecureFile.h"
#include "SupportMenu/MenuTestingNamespace.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {

// How a failed expectation shows a phase.
inline void PrintTo(const FileSendControl::Phase& phase, std::ostream* out) {
    *out << "{kind " << static_cast<int>(phase.kind) << ", \"" << phase.peerName << "\", file "
         << phase.progress.fileIndex << "/" << phase.progress.fileCount << ", " << phase.progress.bytesDone << "/"
         << phase.progress.bytesTotal << ", sent " << phase.filesSent << " " << phase.totalBytes << ", \""
         << phase.message << "\"}";
}

inline void PrintTo(const PairController::Phase& phase, std::ostream* out) {
    *out << "{kind " << static_cast<int>(phase.kind) << ", code \"" << phase.code << "\", hostname \"" << phase.hostname
         << "\", message \"" << phase.message << "\"}";
}

}  // namespace fernlatch::menu

namespace fernlatch::menu::testing {

class RecordingBreadcrumbs : public Breadcrumbs {
public:
    void note(const std::string& text) override { lines.push_back("note: " + text); }
    void error(const std::string& text) override { lines.push_back("error: " + text); }

    std::vector<std::string> lines;
};

// The application state in a temporary home, a send queue over it, whose card's phases are noted as they
// are assigned, and the popover's sender on it; a test fixture derives from it.
struct SendingHome {
    SendingHome() = default;
    // With the queue's limits of every wait of a send.
    explicit SendingHome(SendTimings timings) : queue(*appState, peerSync, timings) {}

    MenuHome home;
    std::unique_ptr<AppState> appState = home.makeState();
    RecordingNotifier notifier;
    PeerSync peerSync{*appState, notifier};
    SendQueue queue{*appState, peerSync};
    PopoverSends popoverSends{queue, *appState, notifier, home.folders().support / PopoverSends::keptFolderName};
    std::vector<SendQueue::Phase> phases;
    Subscription watch =
        queue.phase().subscribeToChanges([this](const SendQueue::Phase& phase) { phases.push_back(phase); });
};

// Tells `recorded` of each entry that enters the recent files, oldest first, once: the list is published
// again when the stored list has been read in, which can come after the first files were recorded.
inline Subscription watchRecordedFiles(AppState& state, std::function<void(const FileLog&)> recorded) {
    auto told = std::make_shared<std::set<std::string>>();
    return state.recentFiles().subscribeToChanges(
        [told, recorded = std::move(recorded)](const std::vector<FileLog>& files) {
            for (auto entry = files.rbegin(); entry != files.rend(); ++entry) {
                if (told->insert(entry->id).second) recorded(*entry);
            }
        });
}

using fernlatch::testing::waitUntil;

// Runs the events already queued on the main thread, and those they queue.
inline void settle() {
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
}

// `size` bytes of a pattern that differs from file to file, so a mix-up shows.
inline Bytes patternBytes(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + seed) % 251);
    return bytes;
}

inline std::filesystem::path writeFile(const std::filesystem::path& file, const Bytes& content) {
    std::filesystem::create_directories(file.parent_path());
    platform::SecureFile::writeAtomically(file, content);
    return file;
}

}  // namespace fernlatch::menu::testing
