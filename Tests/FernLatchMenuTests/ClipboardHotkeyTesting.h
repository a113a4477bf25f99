// The clipboard key's flow over a clipboard and a keyboard that the test sets, with the real clipboard
// service and peer sync in a temporary home.
//
//     HotkeyRig rig;
//     rig.pair({phone.peerRecord()});
//     rig.clipboard.text = "hello";
//     rig.hotkey->press();
#pragma once

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DesktopPlatform/KeyboardSimulator.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Services/ClipboardHotkey.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenuTests/MenuTesting.h"

namespace fernlatch::menu::testing {

// Counts the copies of the selection; `trusted` false: the selection was out of reach.
class CountingKeyboard : public platform::KeyboardSimulator {
public:
    bool synthesizeCopy() override {
        ++copies;
        return trusted;
    }

    bool trusted = true;
    int copies = 0;
};

// One clipboard item with these types and this text.
class StubClipboard : public Pasteboard {
public:
    std::string plainText() override { return text; }
    std::vector<std::vector<std::string>> itemTypes() override { return {types}; }
    bool replaceWithPlainText(const std::string& replacement) override {
        text = replacement;
        return true;
    }
    void postToMain(std::function<void()> call) override { platform::MainQueue::post(std::move(call)); }
    bool seesClipboard() override { return sees; }

    std::string text;
    std::vector<std::string> types = {"text/plain"};
    bool sees = true;
};

// The key's flow over the clipboard service, a keyboard that counts its copies and `Board` as the clipboard
// (the stub, or the program's own clipboard against a real desktop).
template <typename Board>
struct HotkeyRigOver {
    HotkeyRigOver() : history(home.folders().clipsFile()) {}

    // Pairs the phones and starts the flow; before press().
    void pair(std::vector<PeerRecord> phones) {
        home.pair(std::move(phones));
        state->reloadPeers();
    }

    MenuHome home;
    std::unique_ptr<AppState> state = home.makeState();
    ClipHistory history;
    // Runs the main thread's events until `count` notifications were asked for, and those queued then.
    bool waitForCalls(std::size_t count) {
        const bool reached = QTest::qWaitFor([&] { return notifier.calls.size() >= count; }, 20000);
        QCoreApplication::processEvents();
        return reached;
    }

    testing::RecordingNotifier notifier;
    Board clipboard;
    CountingKeyboard keyboard;
    PeerSync peerSync{*state, notifier};
    ClipboardService service{history, *home.preferences, notifier, clipboard, state->identity(), peerSync};
    std::unique_ptr<ClipboardHotkey> hotkey = std::make_unique<ClipboardHotkey>(
        ClipboardHotkey::Parts{.keyboard = keyboard,
                               .pasteboard = clipboard,
                               .appState = *state,
                               .texts = service,
                               .notifier = notifier,
                               .preview = [](std::string_view text) { return "preview of " + std::string(text); }});
};

using HotkeyRig = HotkeyRigOver<StubClipboard>;

}  // namespace fernlatch::menu::testing
