// The clipboard service in a temporary home over a recording notifier and a scripted clipboard, for its
// unit and loopback tests.
//
//     class ClipboardServiceTests : public ::testing::Test, protected ClipboardServiceRig {};
//     service.receive("hello", "Pixel", "key-a");
#pragma once

#include <memory>

#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "SupportMenu/MenuTestingNamespace.h"

namespace fernlatch::menu::testing {

struct ClipboardServiceRig {
    MenuHome home;
    std::unique_ptr<AppState> state = home.makeState();
    ClipHistory history{home.folders().clipsFile()};
    RecordingNotifier notifier;
    ScriptedPasteboard pasteboard;
    PeerSync peerSync{*state, notifier};
    ClipboardService service{history, *home.preferences, notifier, pasteboard, state->identity(), peerSync};
};

}  // namespace fernlatch::menu::testing
