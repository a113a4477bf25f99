// A text sent to a phone, as the popover and the clipboard key see it: one call and one typed outcome.
// The clipboard service fills it (ClipboardService.h says what it refuses and how it sends); each caller
// only words the outcome, with the sentences of SendTexts.h.
//
//     texts.send(text, phone, appState.displayName(phone), true, [](TextSendOutcome outcome) { ... });
//
// Every outcome, a refusal too, reaches `done` later on the main thread, never during the call. Peer sync
// has heard of a phone that removed this computer before `done` is told. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "FernLatchCore/PeerRecord.h"

namespace fernlatch::menu {

enum class TextSendOutcome {
    sent,              // the phone took it
    empty,             // refused: nothing to send
    tooLong,           // refused: more than a text may hold
    keyFailed,         // this computer's key could not be loaded
    removed,           // the phone answered that it removed this computer; it is forgotten here
    differentKey,      // another key answered for the phone
    stoppedAnswering,  // the phone took the connection and then did not take the text
    unreached,         // anything else: the phone could not be reached
};

class TextSendControl {
public:
    virtual ~TextSendControl() = default;

    // Sends `text` to `phone`, named `peerName` where it is shown; a sent text enters the clip history
    // when `recordInHistory` holds.
    virtual void send(const std::string& text, const PeerRecord& phone, const std::string& peerName,
                      bool recordInHistory, std::function<void(TextSendOutcome)> done) = 0;
};

}  // namespace fernlatch::menu
