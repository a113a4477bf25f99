/*
 * Sends each incoming offer down one of four paths in ask(): answered at once, shown as the one
 * prompt, joined to the prompt about the same phone, or queued. finish() ends a prompt from a
 * click or the askWindow timer and answers every offer joined to it; withdraw() declines one
 * offer. Both hand over to promptNext(), which drains the queue until a new prompt shows.
 */
#include "FernLatchMenu/Services/ReceiveApproval.h"

#include <algorithm>
#include <utility>

#include "FernLatchMenu/Models/FileSize.h"
#include "FernLatchMenu/Services/ShownText.h"

namespace fernlatch::menu {

ReceiveApproval::ReceiveApproval(const Preferences& preferences, ApprovalPrompt& prompt, platform::SoundPlayer& sounds,
                                 platform::Clock& clock)
    : preferences_(preferences), prompt_(prompt), sounds_(sounds), clock_(clock) {}

ReceiveApproval::Ticket ReceiveApproval::ask(const std::string& peerPubkey, const std::string& peerName,
                                             const std::string& fileName, std::int64_t size, Answer answer) {
    // Even an offer answered at once takes a ticket, so tickets stay unique and a later withdraw()
    // of it finds nothing.
    const Ticket ticket = nextTicket_++;
    if (!preferences_.askBeforeReceiving.value() || trusted(peerPubkey)) {
        answer(true);
    } else if (!current_) {
        prompt({ticket, {peerPubkey, peerName, fileName, size}, std::move(answer)});
    } else if (current_->peerPubkey == peerPubkey) {
        current_->offers.push_back({ticket, std::move(answer)});
    } else {
        waiting_.push_back({ticket, {peerPubkey, peerName, fileName, size}, std::move(answer)});
    }
    return ticket;
}

void ReceiveApproval::withdraw(Ticket ticket) {
    // A queued offer is only removed and declined; the prompt on screen is untouched.
    if (const auto waiting = std::ranges::find(waiting_, ticket, &Waiting::ticket); waiting != waiting_.end()) {
        const Answer answer = std::move(waiting->answer);
        waiting_.erase(waiting);
        return answer(false);
    }
    if (!current_) return;
    auto& offers = current_->offers;
    const auto offer = std::ranges::find(offers, ticket, &Joined::ticket);
    if (offer == offers.end()) return;
    const Answer answer = std::move(offer->answer);
    offers.erase(offer);
    // A prompt nobody waits for any more goes; its phone is trusted with nothing.
    if (offers.empty()) {
        prompt_.close();
        current_.reset();
    }
    answer(false);
    // Does nothing while the prompt still has offers; once it closed, the next waiting offer gets
    // its turn.
    promptNext();
}

bool ReceiveApproval::trusted(const std::string& peerPubkey) const {
    const auto until = trustedUntil_.find(peerPubkey);
    // Trust holds strictly before its end time; at that moment the phone is asked again.
    return until != trustedUntil_.end() && until->second > clock_.now();
}

void ReceiveApproval::prompt(Waiting first) {
    // The prompt is known by its first offer's ticket, which no later prompt has.
    const Ticket token = first.ticket;
    const Offer& offer = first.offer;
    current_ = Prompting{token, offer.peerPubkey, {}};
    current_->offers.push_back({first.ticket, std::move(first.answer)});
    std::optional<std::string> sizeText;
    // A size of 0 or below shows no size text.
    if (offer.size >= 1) sizeText = fileSizeText(offer.size);
    prompt_.show({shownName(offer.peerName), shownFileName(offer.fileName), std::move(sizeText)},
                 [this, token](bool accepted) { finish(token, accepted); });
    sounds_.play(platform::EventSound::messageNewInstant);
    // The timer and the click both carry the token, so whichever comes second finds current_ gone
    // or replaced and does nothing.
    clock_.after(askWindow, this, [this, token] { finish(token, false); });
}

void ReceiveApproval::finish(Ticket token, bool accepted) {
    // A later answer to the same prompt (a second click, the timer after a click, a click after its phone
    // went) finds it gone.
    if (!current_ || current_->token != token) return;
    prompt_.close();
    // Trust runs from the answer: accepted at time t, the phone is trusted until t plus
    // trustAfterAccepting, replacing any earlier end.
    if (accepted) trustedUntil_[current_->peerPubkey] = clock_.now() + Preferences::trustAfterAccepting;
    // The offers are moved out and current_ cleared before any answer runs, so an answer that
    // calls ask() or withdraw() sees no prompt in progress.
    const std::vector<Joined> offers = std::move(current_->offers);
    current_.reset();
    for (const Joined& offer : offers) offer.answer(accepted);
    promptNext();
}

void ReceiveApproval::promptNext() {
    // Offers whose phone became trusted while they waited are accepted and the loop goes on; it
    // stops at the first offer that opens a prompt.
    while (!current_ && !waiting_.empty()) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        if (trusted(next.offer.peerPubkey)) {
            next.answer(true);
        } else {
            prompt(std::move(next));
        }
    }
}

}  // namespace fernlatch::menu
