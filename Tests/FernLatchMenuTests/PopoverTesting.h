// Stand-ins for the popover model's collaborators: a send card and sender that notes its jobs, a clipboard
// the test plays (MenuTesting.h), a file picker with a scripted answer, and a popover model made over them in a
// temporary home.
//
//     PopoverFixture popover;                    // no phone paired
//     popover.home.pair({phone("key-a", 1)});  popover.state->reloadPeers();
//     popover.model.sendFiles({file});
//     EXPECT_EQ(popover.sends.jobs.size(), 1U);
//     popover.sends.show(FileSendControl::Phase::done(1, 10, 1, "Pixel"));   // as the send queue would
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/FileSendControl.h"
#include "FernLatchMenu/Services/FileSender.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/PopoverModel.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "Platform/SecureFile.h"
#include "SupportMenu/MenuTestingNamespace.h"
#include "SupportQt/ManualClock.h"

namespace fernlatch::menu::testing {

// Plays the send queue for the popover: notes each job it is sent, and writes the card as the test tells
// it, as the queue writes it as jobs go.
class RecordingFileSends : public FileSendControl, public FileSender {
public:
    struct Job {
        std::vector<std::filesystem::path> files;
        std::vector<PeerRecord> phones;
    };

    bool send(std::vector<std::filesystem::path> files, std::vector<PeerRecord> phones) override {
        if (files.empty() || phones.empty()) return false;
        jobs.push_back({std::move(files), std::move(phones)});
        return true;
    }
    void cancel() override { ++cancels; }
    void retry() override { ++retries; }
    void acknowledge() override {
        if (phase_.value().ended()) phase_ = Phase::idle();
    }
    bool isBusy() const override { return phase_.value().busy(); }

    void startAt(std::chrono::steady_clock::time_point at) { startedAt_ = at; }
    void show(Phase phase) { phase_ = std::move(phase); }
    void showUnderWay(std::vector<std::string> names) { filesUnderWay_ = std::move(names); }
    void showWaiting(int sends) { sendsWaiting_ = sends; }

    std::vector<Job> jobs;
    int cancels = 0;
    int retries = 0;
};

// A file of one byte, with its folders.
inline std::filesystem::path touch(const std::filesystem::path& file, char content = 'x') {
    std::filesystem::create_directories(file.parent_path());
    platform::SecureFile::writeAtomically(file, Bytes{static_cast<std::uint8_t>(content)});
    return file;
}

class ScriptedFilePicker : public FilePicker {
public:
    void chooseFiles(const std::string& title, const std::optional<std::filesystem::path>& folder,
                     Chosen chosen) override {
        titles.push_back(title);
        startFolders.push_back(folder);
        chosen(answer);
    }

    std::vector<std::filesystem::path> answer;
    std::vector<std::string> titles;
    std::vector<std::optional<std::filesystem::path>> startFolders;
};

// A clip history a test fills whole, as a history read from a long file fills at once; nothing is saved.
class SeededClipHistory : public ClipHistory {
public:
    using ClipHistory::ClipHistory;

    void seed(std::vector<Clip> newestFirst) { clips_ = std::move(newestFirst); }
};

// A popover model over the stand-ins and the real application state, clip history, clipboard service and
// peer sync of a temporary home.
struct PopoverFixture {
    // Over `desktop`, or over `pasteboard` when none is given.
    explicit PopoverFixture(const std::vector<PeerRecord>& phones = {}, Pasteboard* desktop = nullptr)
        : state(pairedState(home, phones)), desktopPasteboard(desktop != nullptr ? *desktop : pasteboard) {
        state->setUnpairNotices(&peerSync);
    }

    static std::unique_ptr<AppState> pairedState(const MenuHome& home, const std::vector<PeerRecord>& phones) {
        home.pair(phones);
        return home.makeState();
    }

    std::unique_ptr<PopoverModel> makeModel() {
        return std::make_unique<PopoverModel>(PopoverModel::Parts{.appState = *state,
                                                                  .sends = sends,
                                                                  .sender = sends,
                                                                  .clipboard = clipboard,
                                                                  .notifier = notifier,
                                                                  .filePicker = picker,
                                                                  .clock = clock});
    }

    MenuHome home;
    std::unique_ptr<AppState> state;
    SeededClipHistory history{home.folders().clipsFile()};
    RecordingNotifier notifier;
    ScriptedPasteboard pasteboard;
    Pasteboard& desktopPasteboard;
    PeerSync peerSync{*state, notifier};
    ClipboardService clipboard{history, *home.preferences, notifier, desktopPasteboard, state->identity(), peerSync};
    RecordingFileSends sends;
    ScriptedFilePicker picker;
    fernlatch::testing::ManualClock clock;
};

}  // namespace fernlatch::menu::testing
