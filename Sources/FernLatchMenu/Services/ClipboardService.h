// Clipboard text between this computer and a phone: the one place where it crosses either way.
//
//     clipboard.send(text, phone, appState.displayName(phone), true, [](TextSendOutcome outcome) { ... });
//     clipboard.receive(text, "Pixel", phoneKey);   // from the receive controller
//     clipboard.onIncoming = [](const Clip& clip, bool copied) { ... };   // the popover
//
// Sending (TextSendControl.h) refuses an empty text and one of more than textLimit characters or
// textByteLimit bytes before anything else; then it loads this computer's key and sends the text to the
// phone as one clipboard message (the core's one-off sender: 0.5 s for the first connection, 5 s after a
// push wake). Only a text that went out enters the clip history, and only when the caller asks for it (the
// popover's "Send anyway" of a password does not). A phone that answers that it removed this computer is
// handed to peer sync here, once, whoever sent; the callers only word the outcome.
//
// Receiving keeps the first textLimit characters within textByteLimit bytes and, while
// Preferences::copyReceivedText is on, puts them on the clipboard first; then, in one turn of the main loop,
// it records a text that is not empty in the history, has the notifier announce it and tells onIncoming.
// "copied" is whether the desktop took the text (Pasteboard::replaceWithPlainText), so the notice, the
// Clips card and the "On clipboard" mark never claim a text the clipboard does not hold.
//
// `clipboardText` is what the clipboard holds as the program knows it: kept from the pasteboard's change
// events and from the program's own writes that the desktop took, set before anything that follows a write
// is told; none while it holds no text or cannot be seen.
//
// Characters are user-perceived characters, each of at most platform::maxCharacterCodePoints code points
// (characterPrefix). Main thread only; everything given must outlive the service.
#pragma once

#include <QObject>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "FernLatchCore/OneOff.h"
#include "FernLatchCore/Pasteboard.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Models/Clip.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/LocalIdentity.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/TextSendControl.h"

namespace fernlatch::menu {

class PeerSync;

class ClipboardService : public QObject, public TextSendControl {
public:
    static constexpr std::size_t textLimit = 100000;
    static constexpr std::size_t textByteLimit = 4 * textLimit;
    static constexpr std::string_view mimeType = "text/plain";
    static constexpr OneOffTimings sendTimings{.warmConnectTimeout = std::chrono::duration<double>(0.5),
                                               .postWakeConnectTimeout = std::chrono::duration<double>(5.0)};

    // `identity` is this computer's (AppState::identity()).
    ClipboardService(ClipHistory& history, const Preferences& preferences, NotificationSink& notifier,
                     Pasteboard& pasteboard, const LocalIdentity& identity, PeerSync& peerSync);

    void send(const std::string& text, const PeerRecord& phone, const std::string& peerName, bool recordInHistory,
              std::function<void(TextSendOutcome)> done) override;

    // `peerPubkey`: the sender's key when it is a paired phone.
    void receive(const std::string& text, const std::string& peerName, const std::optional<std::string>& peerPubkey);

    // Puts `text` on the clipboard (the Clips tab's "Copy" and "Copy again"); `done` is told whether the
    // desktop took it, after clipboardText.
    void copy(const std::string& text, std::function<void(bool placed)> done = {});

    // Told of every received text with its clip and whether it went onto the clipboard.
    std::function<void(const Clip& clip, bool copied)> onIncoming;
    Published<std::optional<std::string>> clipboardText;

private:
    // The outcome of a send the core failed with `failure`; tells peer sync of a removal.
    TextSendOutcome failed(std::exception_ptr failure, const PeerRecord& phone);
    void clipboardChanged();

    ClipHistory& history_;
    const Preferences& preferences_;
    NotificationSink& notifier_;
    Pasteboard& desktopPasteboard_;
    PasteboardWriter pasteboard_;
    const LocalIdentity& identity_;
    PeerSync& peerSync_;
};

}  // namespace fernlatch::menu
