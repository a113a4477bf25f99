/*
 * Turns a hotkey press into a clipboard text send: the clipboard's content is taken, content that
 * is not plain text ends in a notice saying why, and text goes to the selected phone. The send's
 * outcome becomes one more notice, or, for a phone out of reach, a failure notice whose retry
 * sends the same text to the same phone. Every callback holds a QPointer, so one that arrives
 * after the hotkey is gone does nothing.
 */
#include "FernLatchMenu/Services/ClipboardHotkey.h"

#include <QPointer>

#include <utility>

#include "FernLatchMenu/Services/SendTexts.h"

namespace fernlatch::menu {

ClipboardHotkey::ClipboardHotkey(Parts parts) : parts_(std::move(parts)) {}

void ClipboardHotkey::notice(std::string_view title, std::string_view body) {
    parts_.notifier.message(std::string(title), std::string(body));
}

void ClipboardHotkey::press() {
    parts_.clipboard.takeForSend([self = QPointer(this)](const PasteboardContent& chosen) {
        if (self) self->sendContent(chosen);
    });
}

void ClipboardHotkey::sendContent(const PasteboardContent& content) {
    using ForSend = PasteboardContent::ForSend;
    // Each case other than text ends in a notice; text breaks out to the send.
    switch (content.forSend()) {
    case ForSend::empty:
        return notice(emptyTitle, emptyBody);
    case ForSend::image:
        return notice(emptyTitle, imageBody);
    case ForSend::files:
        return notice(emptyTitle, filesBody);
    case ForSend::otherThanText:
        return notice(emptyTitle, otherBody);
    case ForSend::unseen:
        return notice(unseenTitle, unseenBody);
    case ForSend::notHandedOver:
        return notice(notSentTitle, notHandedOverBody);
    case ForSend::password:
        return notice(notSentTitle, passwordBody);
    case ForSend::text:
        break;
    }
    const std::optional<PeerRecord> phone = parts_.appState.selectedPeer();
    if (!phone) return notice(noPhoneTitle, noPhoneBody);
    sendText(content.text, *phone);
}

void ClipboardHotkey::sendText(const std::string& text, const PeerRecord& phone) {
    const std::string name = parts_.appState.displayName(phone);
    // name, text and phone are captured by value, so the outcome and any retry use them after the
    // caller's copies are gone.
    parts_.clipboard.send(text, phone, name, true, [self = QPointer(this), name, text, phone](TextSendOutcome outcome) {
        auto* hotkey = self.data();
        if (hotkey == nullptr) return;
        switch (outcome) {
        case TextSendOutcome::sent:
            return hotkey->notice(std::string(sentTitlePrefix) + name, hotkey->parts_.preview(text));
        case TextSendOutcome::empty:
        case TextSendOutcome::tooLong:
        case TextSendOutcome::keyFailed:
        case TextSendOutcome::differentKey:
            // Trying again would end the same way: the notice says what to do instead.
            return hotkey->notice(notSentTitle, sendTexts::textNotSent(outcome, name));
        case TextSendOutcome::removed:
            return;  // peer sync told the user
        case TextSendOutcome::stoppedAnswering:
        case TextSendOutcome::unreached:
            break;
        }
        // Only the two reachability outcomes get this far.
        const auto why = outcome == TextSendOutcome::unreached ? sendTexts::OutOfReach::unreached
                                                               : sendTexts::OutOfReach::stoppedAnswering;
        hotkey->parts_.notifier.sendFailed(name, why, [self, text, phone] {
            // The retry goes through sendText again, so a second failure offers another retry.
            if (auto* again = self.data()) again->sendText(text, phone);
        });
    });
}

}  // namespace fernlatch::menu
