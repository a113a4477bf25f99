// The tray program's state in a temporary home, for tests of its services: the defaults, the settings,
// the peer file and the application state; and the program's shared stand-ins (SupportMenu/).
//
//     MenuHome home;
//     home.pair({phone("key-a", 1)});
//     auto state = home.makeState();
//     RecordingNotifier notifier;
//     PeerSync sync(*state, notifier);
#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchCore/Pasteboard.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/AppState.h"
#include "Platform/DefaultsStore.h"
#include "SupportMenu/MenuTestingNamespace.h"
#include "SupportMenu/Phones.h"
#include "SupportMenu/ProgramHome.h"
#include "SupportMenu/RecordingNotifier.h"
#include "SupportQt/CoreApplication.h"

namespace fernlatch::menu::testing {

class MenuHome : public ProgramHome {
public:
    MenuHome() {
        fernlatch::testing::ensureQtCore();
        defaults = std::make_unique<platform::DefaultsStore>(defaultsFile());
        preferences = std::make_unique<Preferences>(*defaults);
    }

    std::unique_ptr<AppState> makeState() const { return std::make_unique<AppState>(*preferences, folders()); }

    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<Preferences> preferences;
};

// The desktop's clipboard and selection as the test plays them: another program copies, selects, hides
// its clipboard or does not hand its text over, and the program's own writes are noted and, while `takes`
// holds, taken, as a back end tells them: the content first, then the answer, on the main queue.
class ScriptedPasteboard : public Pasteboard {
public:
    void follow(std::function<void(const Contents&)> changed) override {
        changed_ = std::move(changed);
        changed_(contents_);
    }
    void place(const std::string& text, std::function<void(bool placed)> placed) override {
        writes.push_back(text);
        platform::MainQueue::post(&context_, [this, text, placed = std::move(placed)] {
            if (takes) holdContent({PasteboardContent::State::held, text, {"text/plain;charset=utf-8"}});
            placed(takes);
        });
    }
    void catchUp(std::function<void()> known) override { platform::MainQueue::post(&context_, std::move(known)); }
    bool followsPrimary() const override { return followsSelection; }

    // Another program copied this text, or this password.
    void holdText(std::string text) { holdContent({PasteboardContent::State::held, std::move(text), {"text/plain"}}); }
    void holdPassword(std::string text) {
        holdContent({PasteboardContent::State::held,
                     std::move(text),
                     {"text/plain", std::string(PasteboardContent::concealedType)}});
    }
    // Whatever else the clipboard came to hold; its order is set here.
    void holdContent(PasteboardContent content) {
        content.order = ++changes_;
        contents_.clipboard = std::move(content);
        tell();
    }
    // Another program selected this text, or came to hold this selection.
    void select(std::string text) { selectContent({PasteboardContent::State::held, std::move(text), {"text/plain"}}); }
    void selectContent(PasteboardContent content) {
        content.order = ++changes_;
        contents_.primary = std::move(content);
        tell();
    }

    const std::string& text() const { return contents_.clipboard.text; }

    std::vector<std::string> writes;  // the program's own
    bool takes = true;                // whether the desktop takes a text
    bool followsSelection = true;

private:
    void tell() {
        if (changed_) changed_(contents_);
    }

    QObject context_;  // answers of writes still queued go with the pasteboard
    Contents contents_;
    std::uint64_t changes_ = 0;
    std::function<void(const Contents&)> changed_;
};

}  // namespace fernlatch::menu::testing
