// The tray program's state in a temporary home, for tests of its services: the defaults, the settings,
// the peer file and the application state; and the program's shared stand-ins (SupportMenu/).
//
//     MenuHome home;
//     home.pair({phone("key-a", 1)});
//     auto state = home.makeState();
//     RecordingNotifier notifier;
//     PeerSync sync(*state, notifier);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchCore/Pasteboard.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Models/AppFolders.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/AppState.h"
#include "Platform/DefaultsStore.h"
#include "Support/TempHome.h"
#include "SupportMenu/Phones.h"
#include "SupportMenu/RecordingNotifier.h"
#include "SupportQt/CoreApplication.h"

namespace fernlatch::menu::testing {

class MenuHome {
public:
    MenuHome() {
        fernlatch::testing::ensureQtCore();
        defaults = std::make_unique<platform::DefaultsStore>(home.configHome() / "FernLatch" / "defaults.json");
        preferences = std::make_unique<Preferences>(*defaults);
    }

    AppFolders folders() const {
        return {home.dataHome() / "FernLatch", home.dataHome() / "group.com.pellwick.fernlatch"};
    }

    void pair(std::vector<PeerRecord> phones) const {
        PeerStore(folders().support).writeBook(PeerBook{std::move(phones)});
    }

    std::unique_ptr<AppState> makeState() const { return std::make_unique<AppState>(*preferences, folders()); }

    fernlatch::testing::TempHome home;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<Preferences> preferences;
};

// A clipboard that notes what was put on it.
class RecordingPasteboard : public Pasteboard {
public:
    std::string plainText() override { return text; }
    std::vector<std::vector<std::string>> itemTypes() override { return {}; }
    bool replaceWithPlainText(const std::string& replacement) override {
        writes.push_back(replacement);
        if (takes) text = replacement;
        return takes;
    }
    void postToMain(std::function<void()> call) override { platform::MainQueue::post(std::move(call)); }
    void watch(std::function<void()> onChange) override { changed = std::move(onChange); }

    // Another program copied `copied`.
    void copiedElsewhere(std::string copied) {
        text = std::move(copied);
        if (changed) changed();
    }

    std::string text;
    std::vector<std::string> writes;  // the program's own
    bool takes = true;                // whether the desktop takes a text
    std::function<void()> changed;
};

}  // namespace fernlatch::menu::testing
