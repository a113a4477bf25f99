// Clipboard text between this computer and a phone: the one place where it crosses either way.
//
//     clipboard.send(text, phone, appState.displayName(phone),
//                    [] { /* sent and in the history */ },
//                    [](std::exception_ptr error) { /* ClipboardSendError, KeyVaultError or SendError */ });
//     clipboard.receive(text, "Pixel", phoneKey);   // from the receive controller
//     clipboard.onIncoming = [](const Clip& clip, bool copied) { ... };   // the popover
//
// Sending refuses an empty text ("There's nothing to send.") and one of more than textLimit characters or
// textByteLimit bytes ("That's too much text to send at once.") before anything else; then it loads this computer's key
// and sends the text to the phone as one clipboard message (the core's one-off sender: 0.5 s for the first connection,
// 5 s after a push wake). Only a text that went out enters the clip history, and only when the caller asks for it (the
// popover's "Send anyway" of a password does not). Every outcome, a refusal too, reaches `done` or `failed` later on
// the main thread, never during the call; the core's SendError passes unchanged (the caller asks peer sync about it
// first).
//
// Receiving keeps the first textLimit characters within textByteLimit bytes, puts them on the clipboard while
// Preferences::copyReceivedText is on, records a text that is not empty in the history, has the
// notifier announce it and tells onIncoming. "copied" reports the setting, not a look at the clipboard.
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
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Services/LocalIdentity.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "Platform/Error.h"

namespace fernlatch::menu {

enum class ClipboardSendErrorCase { empty, tooLong };

// A text the service refuses to send; what() is the sentence for the user.
class ClipboardSendError : public CaseError<ClipboardSendErrorCase> {
public:
    using CaseError::CaseError;

    static ClipboardSendError empty();    // "There's nothing to send."
    static ClipboardSendError tooLong();  // "That's too much text to send at once."
};

class ClipboardService : public QObject {
public:
    using SendError = ClipboardSendError;

    static constexpr std::size_t textLimit = 100000;
    static constexpr std::size_t textByteLimit = 4 * textLimit;
    static constexpr std::string_view mimeType = "text/plain";
    static constexpr OneOffTimings sendTimings{.warmConnectTimeout = std::chrono::duration<double>(0.5),
                                               .postWakeConnectTimeout = std::chrono::duration<double>(5.0)};

    // `identity` is this computer's (AppState::identity()).
    ClipboardService(ClipHistory& history, const Preferences& preferences, NotificationSink& notifier,
                     Pasteboard& pasteboard, const LocalIdentity& identity);

    void send(const std::string& text, const PeerRecord& phone, const std::string& peerName, std::function<void()> done,
              std::function<void(std::exception_ptr)> failed, bool recordInHistory = true);

    // `peerPubkey`: the sender's key when it is a paired phone.
    void receive(const std::string& text, const std::string& peerName, const std::optional<std::string>& peerPubkey);

    // Told of every received text with its clip and whether it went onto the clipboard.
    std::function<void(const Clip& clip, bool copied)> onIncoming;

private:
    ClipHistory& history_;
    const Preferences& preferences_;
    NotificationSink& notifier_;
    PasteboardWriter pasteboard_;
    const LocalIdentity& identity_;
};

}  // namespace fernlatch::menu
