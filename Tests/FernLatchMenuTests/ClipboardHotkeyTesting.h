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

// With the desktop's clipboard taken by an owner that never hands its text over: once the service sees
// the text go, the key's press and the popover's refill return at once, and the press ends in the notice
// that says so, with nothing sent to `phone`.
inline void expectAHungOwnerHoldsNothingUp(HotkeyRig& rig, const fernlatch::testing::SimulatedPhone& phone) {
    ASSERT_TRUE(fernlatch::testing::waitUntil([&] { return rig.service.content().value().text.empty(); }));

    RecordingFileSends sends;
    ScriptedFilePicker picker;
    PopoverModel popover({.appState = *rig.state,
                          .sends = sends,
                          .sender = sends,
                          .clipboard = rig.service,
                          .notifier = rig.notifier,
                          .filePicker = picker});
    rig.hotkey->press();
    popover.refreshCompose();
    EXPECT_TRUE(rig.notifier.calls.empty()) << "the press waits for the owner without holding up the program";
    EXPECT_EQ(popover.composeText.value(), "");
    EXPECT_EQ(popover.clipboardText().value(), std::nullopt);

    ASSERT_TRUE(rig.waitForCalls(1));
    EXPECT_EQ(rig.notifier.calls,
              std::vector<std::string>{
                  "message Not sent | The app that copied it didn't hand the text over. Try copying again."});
    EXPECT_EQ(phone.messages(), std::vector<TransportMessage>{});
}

}  // namespace fernlatch::menu::testing
