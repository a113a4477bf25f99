#include "FernLatchMenu/Services/ClipboardHotkey.h"

#include <exception>
#include <utility>

#include "FernLatchCore/SendError.h"
#include "FernLatchMenu/Services/WeakRef.h"

namespace fernlatch::menu {

std::string ClipboardHotkey::unavailableBody(const HotkeyCombo& combo) {
    return combo.text() + " is used by another app. Pick a different one in Settings › Shortcuts.";
}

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
    const WeakRef self(this);
    parts_.clipboard.send(
        text, phone, name,
        [self, name, text] {
            if (auto* hotkey = self.value())
                hotkey->notice(std::string(sentTitlePrefix) + name, hotkey->parts_.preview(text));
        },
        [self, name, text, phone](std::exception_ptr failure) {
            auto* hotkey = self.value();
            if (hotkey == nullptr) return;
            try {
                std::rethrow_exception(failure);
            } catch (const ClipboardSendError& refusal) {
                hotkey->notice(notSentTitle, refusal.what());
                return;
            } catch (const SendError& error) {
                if (hotkey->parts_.peerSync.noteSendError(error, phone)) return;
            } catch (...) {
            }
            hotkey->parts_.notifier.sendFailed(name, [self, text, phone] {
                if (auto* again = self.value()) again->sendText(text, phone);
            });
        });
}

}  // namespace fernlatch::menu
