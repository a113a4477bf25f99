// Clipboard text between this computer and a phone: the one place where it crosses either way.
//
//     clipboard.send(text, phone, appState.displayName(phone), true, [](TextSendOutcome outcome) { ... });
//     clipboard.receive(text, "Pixel", phoneKey);   // from the receive controller
//     Subscription s = clipboard.incoming().subscribe([](const Clip& clip, bool copied) { ... });   // the popover
//
// Sending (TextSendControl.h) refuses an empty text and one of more than textLimit characters or
// textByteLimit bytes before anything else; then it loads this computer's key and sends the text to the phone
// as one clipboard message (the core's one-off sender: 0.5 s for the first connection, 5 s after a push wake;
// a phone that is taking files gets the exchange's limit, and never "couldn't be reached"). Only a text that
// went out enters the clip history, and only when the caller asks for it (the popover's "Send anyway" of a
// password does not). A phone that answers that it removed this computer is handed to peer sync here, once,
// whoever sent; the callers only word the outcome.
//
// Receiving keeps the first textLimit characters within textByteLimit bytes and, while
// Preferences::copyReceivedText is on, puts them on the clipboard first; then, in one turn of the main loop,
// it records a text that is not empty in the history, has the notifier announce it and tells incoming().
// "copied" is whether the desktop took the text (Pasteboard::place), so the notice, the
// Clips card and the "On clipboard" mark never claim a text the clipboard does not hold.
//
// The clipboard: the service is the one holder of what the desktop's clipboard holds (content(), as the
// back end read it once, published read-only; views see it through the popover's model) and of the
// primary selection, both followed through the Pasteboard (a back end per desktop, Pasteboard.h). The
// program's own writes go through copy(); what they put there is the content before anyone is told of the
// write. takeForSend() gives the send key what to send: once the newest of the clipboard and the selection
// is known (the desktop's changes before the press told, their reads settled; at most
// Pasteboard::handOverWait after the press, when a text still on the way counts as not handed over), the
// selection when it
// changed after the clipboard did and holds text, which then goes onto the clipboard unless it is too long
// to send; a newer selection whose owner did not hand its text over, as it is; else the clipboard, left as
// it is. So an older selection never goes over a newer copy or a phone's text. The selection taken again
// with the same text counts from when that text was first selected.
//
// Characters are user-perceived characters, each of at most platform::maxCharacterCodePoints code points
// (characterPrefix). Main thread only; everything given must outlive the service.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FernLatchCore/OneOff.h"
#include "FernLatchCore/Pasteboard.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Models/Clip.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/ClipboardText.h"
#include "FernLatchMenu/Services/LocalIdentity.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/TextSendControl.h"

namespace fernlatch::menu {

class PeerSync;

class ClipboardService : public QObject, public TextSendControl, public ClipboardText {
public:
    static constexpr std::size_t textLimit = 100000;
    static constexpr std::size_t textByteLimit = 4 * textLimit;
    static constexpr std::string_view mimeType = "text/plain";
    static constexpr OneOffTimings sendTimings{.warmConnectTimeout = std::chrono::duration<double>(0.5),
                                               .postWakeConnectTimeout = std::chrono::duration<double>(5.0)};

    // How much of a text the back ends read: one byte past the limit tells a text too long to send.
    static constexpr std::size_t readLimit = textByteLimit + 1;

    // `identity` is this computer's (AppState::identity()).
    ClipboardService(ClipHistory& history, const Preferences& preferences, NotificationSink& notifier,
                     Pasteboard& pasteboard, const LocalIdentity& identity, PeerSync& peerSync);

    void send(const std::string& text, const PeerRecord& phone, const std::string& peerName, bool recordInHistory,
              std::function<void(TextSendOutcome)> done) override;

    // `peerPubkey`: the sender's key when it is a paired phone.
    void receive(const std::string& text, const std::string& peerName, const std::optional<std::string>& peerPubkey);

    // The text of `content` once its owner handed it over: none while it holds none, or it is on the way.
    static std::optional<std::string> heldTextOf(const PasteboardContent& content);

    // Puts `text` on the clipboard (the Clips tab's "Copy" and "Copy again", the program's other copies);
    // `done` is told whether the desktop took it, after content() holds what followed.
    void copy(const std::string& text, std::function<void(bool placed)> done);
    void copy(const std::string& text) override { copy(text, {}); }
    std::optional<std::string> heldText() const override { return heldTextOf(content_.value()); }
    std::optional<std::string> selectedText() const override { return heldTextOf(selection_); }

    // What the clipboard holds.
    const Published<PasteboardContent>& content() const { return content_; }
    // What the primary selection holds; none where it is not followed.
    const PasteboardContent& selection() const { return selection_; }
    // Whether the back end follows the text selected last in other programs.
    bool followsSelection() const { return pasteboard_.followsPrimary(); }
    // `chosen` runs later on the main thread with what the send key sends (above).
    void takeForSend(std::function<void(const PasteboardContent& chosen)> chosen);

    // Told of every received text with its clip and whether it went onto the clipboard.
    const Observers<Clip, bool>& incoming() const { return incoming_; }

private:
    // The outcome of a send the core failed with `failure`; tells peer sync of a removal.
    TextSendOutcome failed(std::exception_ptr failure, const PeerRecord& phone);
    void followed(const Pasteboard::Contents& now);
    // Answers the takeForSend() calls waiting once the desktop's changes before them are known and read.
    void answerIfSettled();
    // Answers every takeForSend() waiting, with what is known now.
    void answerWaiting();
    const PasteboardContent& chooseForSend();

    ClipHistory& history_;
    const Preferences& preferences_;
    NotificationSink& notifier_;
    Pasteboard& pasteboard_;
    const LocalIdentity& identity_;
    PeerSync& peerSync_;
    Observers<Clip, bool> incoming_;
    Published<PasteboardContent> content_;
    PasteboardContent selection_;
    PasteboardContent lastSelection_;  // the selection's last text handed over
    std::vector<std::function<void(const PasteboardContent&)>> waiting_;
    int catchingUp_ = 0;  // Pasteboard::catchUp() calls not yet answered
    QTimer waitLimit_;    // from the first press waiting: how long an answer may take at most
};

}  // namespace fernlatch::menu
