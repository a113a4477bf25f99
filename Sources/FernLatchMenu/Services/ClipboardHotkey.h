// What the send-clipboard hot key does: the text selected or copied last goes to the selected phone, with
// one notification for each outcome.
//
//     ClipboardHotkey hotkey({.clipboard = clipboardService, .appState = appState, .notifier = notifier,
//                             .preview = [](std::string_view text) { return Format::preview(text); }});
//     hotkey.press();                       // the hot key's action
//     notifier.message(ClipboardHotkey::unavailableTitle, ClipboardHotkey::unavailableBody(combo));
//
// press() asks the clipboard service what to send (ClipboardService::takeForSend: the selection when it
// changed after the clipboard did, copied onto the clipboard, else the clipboard as it is) and returns; the
// rest follows once that is known. Where the selection cannot be reached (HotkeyRoute::readsSelection, which
// the Shortcuts page words) it is the clipboard, without a notice on each press. An empty clipboard, one
// that holds an image, files or other data and no text, one the program cannot see from here (a desktop
// that shows the clipboard only to the focused program), one whose owner did not hand its text over, a
// password on it (a password manager's mark) and no paired phone each end with their notice and send
// nothing. Otherwise sendText() sends to AppState::selectedPeer() under the name the phone has at the
// press, and the send's outcome (TextSendControl.h) ends in "Sent to <name>" with the text's one-line
// preview, "Not sent" with the sentence of SendTexts.h for an empty or too long text, a key that cannot be
// loaded or another key answering for the phone, nothing more for a phone that removed this computer
// (peer sync told the user), or, for a phone out of reach, the notifier's failure notice whose retry sends
// the same text to the same phone again (named anew). The notices of the key's own live here; the
// "Shortcut unavailable" one is ClipboardKey's.
//
// Main thread only; everything given must outlive the object. A press or send that ends after the object
// is gone tells nobody.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <string_view>

#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/ClipboardKey.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/TextSendControl.h"

namespace fernlatch::menu {

class ClipboardHotkey : public QObject, public ClipboardKey {
public:
    struct Parts {
        ClipboardService& clipboard;
        AppState& appState;
        NotificationSink& notifier;
        // The one-line preview of a sent text.
        std::function<std::string(std::string_view text)> preview;
    };

    static constexpr std::string_view emptyTitle = "Nothing to send";
    static constexpr std::string_view emptyBody = "Your clipboard is empty.";
    static constexpr std::string_view imageBody = "Your clipboard holds an image, and FernLatch sends only text.";
    static constexpr std::string_view filesBody =
        "Your clipboard holds files. Send them from the file manager or the popover.";
    static constexpr std::string_view otherBody = "Your clipboard holds no text.";
    static constexpr std::string_view notHandedOverBody =
        "The app that copied it didn't hand the text over. Try copying again.";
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
    void sendContent(const PasteboardContent& content);
    void notice(std::string_view title, std::string_view body);

    Parts parts_;
};

}  // namespace fernlatch::menu
