// What the send-clipboard hot key does: the current selection goes onto the clipboard, and the clipboard's
// text goes to the selected phone, with one notification for each outcome.
//
//     ClipboardHotkey hotkey({.keyboard = keyboard, .pasteboard = pasteboard, .appState = appState,
//                             .texts = clipboardService, .notifier = notifier,
//                             .preview = [](std::string_view text) { return Format::preview(text); }});
//     hotkey.press();                       // the hot key's action
//     notifier.message(ClipboardHotkey::unavailableTitle, ClipboardHotkey::unavailableBody(combo));
//
// press(): where the selection cannot be reached (a Wayland session), the clipboard goes as it is, without
// a notice on each press: nothing the user could allow would change it, and the Shortcuts page says so
// (HotkeyRoute::readsSelection). An empty clipboard, one the program cannot see from here (a desktop that
// shows the clipboard only to the focused program), a password on it (a password manager's mark) and no
// paired phone each end with their notice and send nothing. Otherwise sendText() sends to
// AppState::selectedPeer() under the name the phone has at the press, and the send's outcome
// (TextSendControl.h) ends in "Sent to <name>" with the text's one-line preview, "Not sent" with the
// sentence of SendTexts.h for an empty or too long text, a key that cannot be loaded or another key
// answering for the phone, nothing more for a phone that removed this computer (peer sync told the user),
// or, for a phone out of reach, the notifier's failure notice whose retry sends the same text to the same
// phone again (named anew). The notices of the key's own live here; the "Shortcut unavailable" one is
// ClipboardKey's.
//
// Main thread only; everything given must outlive the object. A send that ends after the object is gone
// tells nobody.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <string_view>

#include "DesktopPlatform/KeyboardSimulator.h"
#include "FernLatchCore/Pasteboard.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/ClipboardKey.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/TextSendControl.h"

namespace fernlatch::menu {

class ClipboardHotkey : public QObject, public ClipboardKey {
public:
    struct Parts {
        platform::KeyboardSimulator& keyboard;
        Pasteboard& pasteboard;
        AppState& appState;
        TextSendControl& texts;
        NotificationSink& notifier;
        // The one-line preview of a sent text.
        std::function<std::string(std::string_view text)> preview;
    };

    static constexpr std::string_view emptyTitle = "Nothing to send";
    static constexpr std::string_view emptyBody = "Your clipboard is empty.";
    static constexpr std::string_view unseenTitle = "Can't see the clipboard";
    static constexpr std::string_view unseenBody =
        "FernLatch can't see the clipboard from here. Open FernLatch › Clips: it sends what you copied from there.";
    static constexpr std::string_view notSentTitle = "Not sent";
    static constexpr std::string_view passwordBody =
        "Your clipboard holds a password. Open FernLatch › Clips to send it anyway.";
    static constexpr std::string_view noPhoneTitle = "No phone paired";
    static constexpr std::string_view noPhoneBody = "Pair a phone in FernLatch first.";
    static constexpr std::string_view sentTitlePrefix = "Sent to ";
    explicit ClipboardHotkey(Parts parts);

    void press() override;
    void sendText(const std::string& text, const PeerRecord& phone);

private:
    void notice(std::string_view title, std::string_view body);

    Parts parts_;
    PasteboardWriter pasteboard_;
};

}  // namespace fernlatch::menu
