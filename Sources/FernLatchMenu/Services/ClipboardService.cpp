#include "FernLatchMenu/Services/ClipboardService.h"

#include <QPointer>

#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "DesktopPlatform/RunOnCore.h"
#include "FernLatchCore/PhoneConnections.h"
#include "FernLatchCore/SendError.h"
#include "FernLatchCore/WireConnection.h"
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
    : history_(history), preferences_(preferences), notifier_(notifier), pasteboard_(pasteboard), identity_(identity),
      peerSync_(peerSync) {
    waitLimit_.setSingleShot(true);
    waitLimit_.setInterval(Pasteboard::handOverWait);
    connect(&waitLimit_, &QTimer::timeout, this, [this] { answerWaiting(); });
    pasteboard.follow([self = QPointer(this)](const Pasteboard::Contents& now) {
        if (self) self->followed(now);
    });
}

void ClipboardService::followed(const Pasteboard::Contents& now) {
    selection_ = now.primary;
    // The selection taken again with the same text (a bridge between X and Wayland re-announces it, an
    // owner asserts it anew) is no new selection: it keeps the place of the first.
    if (selection_.state == PasteboardContent::State::held) {
        if (lastSelection_.state == selection_.state && lastSelection_.text == selection_.text &&
            lastSelection_.types == selection_.types) {
            selection_.order = lastSelection_.order;
        }
        lastSelection_ = selection_;
    }
    // Told only of what changed: a burst of the same content redraws nothing.
    if (now.clipboard != content_.value()) content_ = now.clipboard;
    answerIfSettled();
}

void ClipboardService::answerIfSettled() {
    using State = PasteboardContent::State;
    const bool settled = content_.value().state != State::reading &&
                         (!pasteboard_.followsPrimary() || selection_.state != State::reading);
    if (!waiting_.empty() && catchingUp_ == 0 && settled) answerWaiting();
}

void ClipboardService::takeForSend(std::function<void(const PasteboardContent& chosen)> chosen) {
    waiting_.push_back(std::move(chosen));
    if (!waitLimit_.isActive()) waitLimit_.start();
    // A copy made just before the press may be on its way: it counts.
    ++catchingUp_;
    pasteboard_.catchUp([self = QPointer(this)] {
        if (!self) return;
        --self->catchingUp_;
        self->answerIfSettled();
    });
}

void ClipboardService::answerWaiting() {
    waitLimit_.stop();
    if (waiting_.empty()) return;
    const PasteboardContent chosen = chooseForSend();
    for (auto& answer : std::exchange(waiting_, {})) answer(chosen);
}

const PasteboardContent& ClipboardService::chooseForSend() {
    using State = PasteboardContent::State;
    if (!pasteboard_.followsPrimary() || selection_.order <= content_.value().order) return content_.value();
    if (selection_.state == State::reading || selection_.state == State::notHandedOver) return selection_;
    if (selection_.forSend() != PasteboardContent::ForSend::text) return content_.value();
    // A text too long to send stays off the clipboard, cut as it was read.
    if (withinLimits(selection_.text).size() == selection_.text.size()) copy(selection_.text);
    return selection_;
}

std::optional<std::string> ClipboardService::heldTextOf(const PasteboardContent& content) {
    if (content.state != PasteboardContent::State::held || content.text.empty()) return std::nullopt;
    return content.text;
}

void ClipboardService::copy(const std::string& text, std::function<void(bool placed)> done) {
    pasteboard_.place(text, [self = QPointer(this), done = std::move(done)](bool placed) {
        if (self && done) done(placed);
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
    // A phone that is taking files from this computer was reached, whatever ends the text's send.
    const bool reached = PhoneConnections::shared().taking(phone.peer_pubkey);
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
        [this, phone, reached, done](std::exception_ptr failure) {
            const TextSendOutcome outcome = failed(failure, phone);
            done(reached && outcome == TextSendOutcome::unreached ? TextSendOutcome::stoppedAnswering : outcome);
        });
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
        // The phone ended the connection, or stopped answering, after its handshake.
        if (error.errorCase() == SendErrorCase::channel) return TextSendOutcome::stoppedAnswering;
    } catch (const WireConnectionError&) {
        return TextSendOutcome::stoppedAnswering;  // the text could not be written to the phone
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
        incoming_.notify(clip, copied);
    };
    if (!preferences_.copyReceivedText.value()) return announce(false);
    copy(kept, std::move(announce));
}

}  // namespace fernlatch::menu
