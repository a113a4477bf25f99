#include "FernLatchMenu/Services/ClipboardService.h"

#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "DesktopPlatform/RunOnCore.h"
#include "FernLatchCore/NoiseXX.h"
#include "Platform/UnicodeText.h"
#include "Platform/Uuid.h"

namespace fernlatch::menu {

namespace {

// As much of `text` as a clipboard text may hold.
std::string withinLimits(const std::string& text) {
    return platform::characterPrefix(text, ClipboardService::textLimit, ClipboardService::textByteLimit);
}

}  // namespace

ClipboardSendError ClipboardSendError::empty() {
    return {Case::empty, "There's nothing to send."};
}

ClipboardSendError ClipboardSendError::tooLong() {
    return {Case::tooLong, "That's too much text to send at once."};
}

ClipboardService::ClipboardService(ClipHistory& history, const Preferences& preferences, NotificationSink& notifier,
                                   Pasteboard& pasteboard, const LocalIdentity& identity)
    : history_(history), preferences_(preferences), notifier_(notifier), pasteboard_(pasteboard), identity_(identity) {}

void ClipboardService::send(const std::string& text, const PeerRecord& phone, const std::string& peerName,
                            std::function<void()> done, std::function<void(std::exception_ptr)> failed,
                            bool recordInHistory) {
    const auto refuse = [this, &failed](std::exception_ptr error) {
        platform::MainQueue::post(this, [failed = std::move(failed), error] { failed(error); });
    };
    if (text.empty()) return refuse(std::make_exception_ptr(SendError::empty()));
    const std::string whole = platform::utf8Lossy(text);
    if (withinLimits(whole).size() < whole.size()) {
        return refuse(std::make_exception_ptr(SendError::tooLong()));
    }
    std::optional<platform::X25519PrivateKey> key;
    try {
        key = identity_.key();
    } catch (const std::exception&) {
        return refuse(std::current_exception());
    }
    const TransportMessage message = transport::Clipboard{text, std::string(mimeType)};
    const Bytes prologue(kFernLatchPrologue.begin(), kFernLatchPrologue.end());
    platform::runOnCore(
        this, sendOneOff(message, phone, *key, prologue, sendTimings),
        [this, recordInHistory,
         clip = Clip{platform::randomUuidString(), text, Clip::Direction::outgoing, peerName, phone.peer_pubkey, {}},
         done = std::move(done)]() mutable {
            if (recordInHistory) {
                clip.date = currentDate();
                history_.add(std::move(clip));
            }
            done();
        },
        std::move(failed));
}

void ClipboardService::receive(const std::string& text, const std::string& peerName,
                               const std::optional<std::string>& peerPubkey) {
    const std::string kept = withinLimits(text);
    const bool copied = preferences_.copyReceivedText.value();
    if (copied) pasteboard_.write(kept);
    Clip clip{platform::randomUuidString(), kept, Clip::Direction::incoming, peerName, peerPubkey, currentDate()};
    if (!kept.empty()) history_.add(clip);
    notifier_.textReceived(kept, peerName, copied);
    if (onIncoming) onIncoming(clip, copied);
}

}  // namespace fernlatch::menu
