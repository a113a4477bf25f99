#include "FernLatchMenu/Services/ClipboardService.h"

#include <QPointer>

#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "DesktopPlatform/RunOnCore.h"
#include "FernLatchCore/SendError.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "Platform/UnicodeText.h"
#include "Platform/Uuid.h"

namespace fernlatch::menu {

namespace {

// As much of `text` as a clipboard text may hold.
std::string withinLimits(const std::string& text) {
    return platform::characterPrefix(text, ClipboardService::textLimit, ClipboardService::textByteLimit);
}

}  // namespace

ClipboardService::ClipboardService(ClipHistory& history, const Preferences& preferences, NotificationSink& notifier,
                                   Pasteboard& pasteboard, const LocalIdentity& identity, PeerSync& peerSync)
    : history_(history), preferences_(preferences), notifier_(notifier), desktopPasteboard_(pasteboard),
      pasteboard_(pasteboard), identity_(identity), peerSync_(peerSync) {
    pasteboard.watch([self = QPointer(this)] {
        if (self) self->clipboardChanged();
    });
    clipboardChanged();
}

void ClipboardService::clipboardChanged() {
    std::string text = pasteboard_.read();
    clipboardText = text.empty() || !desktopPasteboard_.seesClipboard() ? std::nullopt : std::optional(std::move(text));
}

void ClipboardService::copy(const std::string& text, std::function<void(bool placed)> done) {
    pasteboard_.write(text, [self = QPointer(this), text, done = std::move(done)](bool placed) {
        if (!self) return;
        if (placed) self->clipboardText = text.empty() ? std::nullopt : std::optional(text);
        if (done) done(placed);
    });
}

void ClipboardService::send(const std::string& text, const PeerRecord& phone, const std::string& peerName,
                            bool recordInHistory, std::function<void(TextSendOutcome)> done) {
    const auto endEarly = [this, &done](TextSendOutcome outcome) {
        platform::MainQueue::post(this, [done = std::move(done), outcome] { done(outcome); });
    };
    if (text.empty()) return endEarly(TextSendOutcome::empty);
    const std::string whole = platform::utf8Lossy(text);
    if (withinLimits(whole).size() < whole.size()) return endEarly(TextSendOutcome::tooLong);
    std::optional<platform::X25519PrivateKey> key;
    try {
        key = identity_.key();
    } catch (const std::exception&) {
        return endEarly(TextSendOutcome::keyFailed);
    }
    const TransportMessage message = transport::Clipboard{text, std::string(mimeType)};
    platform::runOnCore(
        this, sendOneOff(message, phone, *key, LocalIdentity::prologue(), sendTimings),
        [this, recordInHistory,
         clip = Clip{platform::randomUuidString(), text, Clip::Direction::outgoing, peerName, phone.peer_pubkey, {}},
         done]() mutable {
            if (recordInHistory) {
                clip.date = currentDate();
                history_.add(std::move(clip));
            }
            done(TextSendOutcome::sent);
        },
        [this, phone, done](std::exception_ptr failure) { done(failed(failure, phone)); });
}

TextSendOutcome ClipboardService::failed(std::exception_ptr failure, const PeerRecord& phone) {
    try {
        std::rethrow_exception(failure);
    } catch (const SendError& error) {
        if (error.errorCase() == SendErrorCase::peerRemoved) {
            peerSync_.noteSendError(error, phone);
            return TextSendOutcome::removed;
        }
        // The phone at the stored address proved another key: a network hint would mislead.
        if (error.errorCase() == SendErrorCase::unauthorizedPeer) return TextSendOutcome::differentKey;
    } catch (...) {
    }
    return TextSendOutcome::unreached;
}

void ClipboardService::receive(const std::string& text, const std::string& peerName,
                               const std::optional<std::string>& peerPubkey) {
    const std::string kept = withinLimits(text);
    auto announce = [this, kept, peerName, peerPubkey](bool copied) {
        Clip clip{platform::randomUuidString(), kept, Clip::Direction::incoming, peerName, peerPubkey, currentDate()};
        if (!kept.empty()) history_.add(clip);
        notifier_.textReceived(kept, peerName, copied);
        if (onIncoming) onIncoming(clip, copied);
    };
    if (!preferences_.copyReceivedText.value()) return announce(false);
    copy(kept, std::move(announce));
}

}  // namespace fernlatch::menu
