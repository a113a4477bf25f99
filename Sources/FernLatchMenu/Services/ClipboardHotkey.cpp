#include "FernLatchMenu/Services/ClipboardHotkey.h"

#include <QPointer>

#include <utility>

#include "FernLatchMenu/Services/SendTexts.h"

namespace fernlatch::menu {

ClipboardHotkey::ClipboardHotkey(Parts parts) : parts_(std::move(parts)), pasteboard_(parts_.pasteboard) {}

void ClipboardHotkey::notice(std::string_view title, std::string_view body) {
    parts_.notifier.message(std::string(title), std::string(body));
}

void ClipboardHotkey::press() {
    parts_.keyboard.synthesizeCopy();

    const PasteboardWriter::ReadResult read = pasteboard_.readForSend();
    switch (read.kind) {
    case PasteboardWriter::ReadResult::Kind::empty:
        notice(emptyTitle, emptyBody);
        return;
    case PasteboardWriter::ReadResult::Kind::unseen:
        notice(unseenTitle, unseenBody);
        return;
    case PasteboardWriter::ReadResult::Kind::blockedSensitive:
        notice(notSentTitle, passwordBody);
        return;
    case PasteboardWriter::ReadResult::Kind::text:
        break;
    }
    const std::optional<PeerRecord> phone = parts_.appState.selectedPeer();
    if (!phone) {
        notice(noPhoneTitle, noPhoneBody);
        return;
    }
    sendText(read.text, *phone);
}

void ClipboardHotkey::sendText(const std::string& text, const PeerRecord& phone) {
    const std::string name = parts_.appState.displayName(phone);
    parts_.texts.send(text, phone, name, true, [self = QPointer(this), name, text, phone](TextSendOutcome outcome) {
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
        case TextSendOutcome::unreached:
            break;
        }
        hotkey->parts_.notifier.sendFailed(name, [self, text, phone] {
            if (auto* again = self.data()) again->sendText(text, phone);
        });
    });
}

}  // namespace fernlatch::menu
