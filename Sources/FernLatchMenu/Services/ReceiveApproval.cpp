#include "FernLatchMenu/Services/ReceiveApproval.h"

#include <algorithm>
#include <utility>

#include "FernLatchMenu/Models/FileSize.h"
#include "FernLatchMenu/Services/ShownText.h"

namespace fernlatch::menu {

ReceiveApproval::ReceiveApproval(const Preferences& preferences, ApprovalPrompt& prompt, platform::SoundPlayer& sounds,
                                 platform::Clock& clock)
    : preferences_(preferences), prompt_(prompt), sounds_(sounds), clock_(clock) {}

void ReceiveApproval::ask(const std::string& peerPubkey, const std::string& peerName, const std::string& fileName,
                          std::int64_t size, Answer answer) {
    if (!preferences_.askBeforeReceiving.value() || trusted(peerPubkey)) return answer(true);
    Offer offer{peerPubkey, peerName, fileName, size};
    if (!current_) return prompt(std::move(offer), std::move(answer));
    if (current_->peerPubkey == peerPubkey) {
        current_->answers.push_back(std::move(answer));
        return;
    }
    const std::uint64_t token = nextToken_++;
    waiting_.push_back({token, std::move(offer), std::move(answer)});
    clock_.after(queueWindow, this, [this, token] { giveUp(token); });
}

bool ReceiveApproval::trusted(const std::string& peerPubkey) const {
    const auto until = trustedUntil_.find(peerPubkey);
    return until != trustedUntil_.end() && until->second > clock_.now();
}

void ReceiveApproval::prompt(Offer offer, Answer answer) {
    const std::uint64_t token = nextToken_++;
    current_ = Prompting{token, offer.peerPubkey, {}};
    current_->answers.push_back(std::move(answer));
    std::optional<std::string> sizeText;
    if (offer.size >= 1) sizeText = fileSizeText(offer.size);
    prompt_.show({shownName(offer.peerName), shownFileName(offer.fileName), std::move(sizeText)},
                 [this, token](bool accepted) { finish(token, accepted); });
    sounds_.play(platform::EventSound::messageNewInstant);
    clock_.after(askWindow, this, [this, token] { finish(token, false); });
}

void ReceiveApproval::finish(std::uint64_t token, bool accepted) {
    // A later answer to the same prompt (a second click, the timer after a click) finds it gone.
    if (!current_ || current_->token != token) return;
    prompt_.close();
    if (accepted) trustedUntil_[current_->peerPubkey] = clock_.now() + trustWindow;
    const std::vector<Answer> answers = std::move(current_->answers);
    current_.reset();
    for (const Answer& answer : answers) answer(accepted);
    promptNext();
}

void ReceiveApproval::giveUp(std::uint64_t token) {
    const auto waiting = std::ranges::find(waiting_, token, &Waiting::token);
    if (waiting == waiting_.end()) return;
    const Answer answer = std::move(waiting->answer);
    waiting_.erase(waiting);
    answer(false);
}

void ReceiveApproval::promptNext() {
    while (!current_ && !waiting_.empty()) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        if (trusted(next.offer.peerPubkey)) {
            next.answer(true);
        } else {
            prompt(std::move(next.offer), std::move(next.answer));
        }
    }
}

}  // namespace fernlatch::menu
