#include "FernLatchMenu/Services/PopoverSends.h"

#include <QPointer>

#include <string>
#include <utility>
#include <vector>

#include "FernLatchMenu/Services/SendTexts.h"

namespace fernlatch::menu {

using End = SendJob::PhoneOutcome::End;
using Phase = SendQueue::Phase;

PopoverSends::PopoverSends(SendQueue& queue, AppState& appState, NotificationSink& notifier)
    : queue_(queue), appState_(appState), notifier_(notifier) {}

bool PopoverSends::send(std::vector<std::filesystem::path> files, std::vector<PeerRecord> phones) {
    if (files.empty() || phones.empty()) return false;
    queue_.enqueue(std::move(files), std::move(phones), this, *this);
    return true;
}

void PopoverSends::fileSent(const std::filesystem::path& file, std::int64_t bytes, const PeerRecord& phone) {
    appState_.recordFile(FileLog::Direction::sent, file, bytes, appState_.displayName(phone), phone.peer_pubkey);
}

Phase PopoverSends::lastPhase(const SendJob::Outcome& outcome) {
    if (outcome.cancelled) return Phase::idle();
    if (outcome.keyFailed) return Phase::failed(outcome.lastFailure->message, outcome.lastFailure->name);
    if (const auto names = outcome.names(End::unreached); !names.empty()) {
        return Phase::failed(sendTexts::unreached(names), names.front());
    }
    if (const auto names = outcome.names(End::otherKey); !names.empty()) {
        return Phase::failed(sendTexts::pairAgain(names), names.front());
    }
    if (outcome.lastGone) return Phase::failed(outcome.lastGone->message, outcome.lastGone->name);
    if (outcome.filesSent == 0 && outcome.lastRefusal) {
        return Phase::failed(outcome.lastRefusal->message, outcome.lastRefusal->name);
    }
    const std::size_t count = outcome.phones.size();
    const std::string peerName = count == 1 ? outcome.phones.front().name : std::to_string(count) + " phones";
    return Phase::done(outcome.filesSent, outcome.bytesSent, outcome.seconds, peerName);
}

Phase PopoverSends::finished(const SendJob::Outcome& outcome) {
    if (!outcome.cancelled) {
        for (const SendJob::PhoneOutcome& part : outcome.phones) {
            if (part.end != End::unreached) continue;
            notifier_.sendFailed(part.name, [self = QPointer(this), phone = part.phone, files = part.missing] {
                if (self) self->send(files, {phone});
            });
        }
    }
    return lastPhase(outcome);
}

}  // namespace fernlatch::menu
