// The clipboard key's flow over a clipboard the test plays, or the program's own clipboard against a real
// desktop, with the real clipboard service and peer sync in a temporary home.
//
//     HotkeyRig rig;
//     rig.pair({phone.peerRecord()});
//     rig.scripted.holdText("hello");
//     rig.hotkey->press();
#pragma once

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Services/ClipboardHotkey.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "FernLatchMenuTests/PopoverTesting.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportMenu/MenuTestingNamespace.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu::testing {

struct HotkeyRig {
    // Over `desktop`, or over `scripted` when none is given.
    explicit HotkeyRig(Pasteboard* desktop = nullptr)
        : history(home.folders().clipsFile()), pasteboard(desktop != nullptr ? *desktop : scripted) {}

    // Pairs the phones and starts the flow; before press().
    void pair(std::vector<PeerRecord> phones) {
        home.pair(std::move(phones));
        state->reloadPeers();
    }

    // Runs the main thread's events until `count` notifications were asked for, and those queued then.
    bool waitForCalls(std::size_t count) {
        const bool reached = fernlatch::testing::waitUntil([&] { return notifier.calls.size() >= count; });
        QCoreApplication::processEvents();
        return reached;
    }

    MenuHome home;
    std::unique_ptr<AppState> state = home.makeState();
    ClipHistory history;
    testing::RecordingNotifier notifier;
    ScriptedPasteboard scripted;
    Pasteboard& pasteboard;
    PeerSync peerSync{*state, notifier};
    ClipboardService service{history, *home.preferences, notifier, pasteboard, state->identity(), peerSync};
    std::unique_ptr<ClipboardHotkey> hotkey = std::make_unique<ClipboardHotkey>(ClipboardHotkey::Parts{
        .clipboard = service, .appState = *state, .notifier = notifier, .preview = [](std::string_view text) {
            return "preview of " + std::string(text);
        }});
};

}  // namespace fernlatch::menu::testing
