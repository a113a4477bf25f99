/*
 * Delivers unpair notices to phones and reacts to peer messages. queueUnpair stores each notice as
 * JSON in the pendingUnpairs preference, keyed by the phone's public key. flush snapshots that map
 * into a Pass, and sendNext sends the notices one at a time on the core runtime, with each
 * callback resuming the walk. A notice leaves the preference once it is sent, once the phone's
 * answer or an UnpairReplied message shows it is done, or when it cannot be parsed; the rest wait
 * for a retry timer that doubles up to maxRetry. handle and noteSendError turn incoming outcomes
 * and send errors into local removals and user notices.
 */
#include "FernLatchMenu/Services/PeerSync.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "DesktopPlatform/RunOnCore.h"
#include "FernLatchCore/KeyVault.h"
#include "FernLatchMenu/Services/SendTexts.h"
#include "FernLatchMenu/Services/ShownText.h"
#include "Platform/Log.h"
#include "Platform/Overloaded.h"

namespace fernlatch::menu {

namespace {

const platform::Logger& peerSyncLog() {
    static const platform::Logger logger("peer-sync");
    return logger;
}

}  // namespace

// The notices a pass was handed when it started, the next one to send, and the key that sends them.
struct PeerSync::Pass {
    platform::X25519PrivateKey key;
    // A copy of the stored map taken at flush time; notices queued later wait for flushAgain_ or
    // the next retry.
    std::vector<std::pair<std::string, Bytes>> notices;
    std::size_t next = 0;
};

PeerSync::PeerSync(AppState& appState, NotificationSink& notifier, platform::Clock& clock)
    : appState_(appState), notifier_(notifier), clock_(clock) {}

PeerSync::~PeerSync() = default;

void PeerSync::queueUnpair(const PeerRecord& phone) {
    std::string json;
    try {
        // The whole record is stored so that sendNext can rebuild the PeerRecord it sends to.
        json = phone.toJson().dump();
    } catch (const nlohmann::json::exception&) {
        return;  // a text that is not UTF-8
    }
    auto& defaults = appState_.preferences().defaults();
    Preferences::BytesMap pending = appState_.preferences().pendingUnpairs();
    // Keyed by public key, so queuing the same phone twice keeps one notice, the newer one.
    pending[phone.peer_pubkey] = toBytes(json);
    defaults.setBytesMap(Preferences::Keys::pendingUnpairs, pending);
    flush();
}

void PeerSync::flush() {
    // While a pass runs, the flag makes endPass start another flush once it finishes, so a notice
    // the running snapshot lacks is not missed.
    if (pass_) {
        flushAgain_ = true;
        return;
    }
    appState_.preferences().defaults().remove(obsoletePendingNamesKey);
    const Preferences::BytesMap pending = appState_.preferences().pendingUnpairs();
    // With nothing pending, retryLater resets the backoff and sets no timer.
    if (pending.empty()) return retryLater();
    std::optional<platform::X25519PrivateKey> key;
    try {
        key = appState_.identity().key();
    } catch (const std::exception&) {
        // Without the key nothing can be sent; every notice waits for a later flush.
        return retryLater();
    }
    pass_ = std::make_unique<Pass>(Pass{*key, {pending.begin(), pending.end()}, 0});
    sendNext();
}

void PeerSync::sendNext() {
    // Sends one notice per call and then returns; the send's callback calls sendNext again, so
    // notices go out strictly one after another.
    while (pass_->next < pass_->notices.size()) {
        const auto& [pubkey, data] = pass_->notices[pass_->next++];
        PeerRecord phone;
        try {
            phone = PeerRecord::fromJson(nlohmann::json::parse(asText(data)));
        } catch (const std::exception&) {
            removePending(pubkey);
            continue;
        }
        // pubkey = pubkey: clang 14 cannot capture a structured binding.
        platform::runOnCore(
            this,
            sendOneOff(transport::Unpair{}, std::move(phone), pass_->key, LocalIdentity::prologue(), unpairTimings),
            [this, pubkey = pubkey] {
                removePending(pubkey);
                sendNext();
            },
            [this, pubkey = pubkey](std::exception_ptr failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const SendError& error) {
                    // The phone answered with Unpair: it had removed this computer already.
                    if (error.errorCase() == SendErrorCase::peerRemoved) {
                        removePending(pubkey);
                    } else {
                        peerSyncLog().info("Unpair pending: " + std::string(error.what()));
                    }
                } catch (const std::exception& error) {
                    peerSyncLog().info("Unpair pending: " + std::string(error.what()));
                }
                sendNext();
            });
        return;
    }
    endPass();
}

void PeerSync::endPass() {
    pass_.reset();
    // A flush requested during the pass runs at once, without waiting for the backoff timer.
    if (std::exchange(flushAgain_, false)) return flush();
    retryLater();
}

void PeerSync::retryLater() {
    if (appState_.preferences().pendingUnpairs().empty()) {
        nextRetry_ = firstRetry;
        return;
    }
    // Only one timer at a time: exchange sets the flag and reports whether one was already set.
    if (std::exchange(retrySet_, true)) return;
    const std::chrono::milliseconds delay = nextRetry_;
    // Doubles each time up to maxRetry: with d as firstRetry, the waits run d, 2d, 4d and so on
    // until the cap.
    nextRetry_ = std::min(2 * nextRetry_, maxRetry);
    clock_.after(delay, this, [this] {
        retrySet_ = false;
        flush();
    });
}

void PeerSync::removePending(const std::string& pubkey) {
    // Rereads the stored map so that notices queued during a pass survive; erasing an absent key
    // changes nothing.
    Preferences::BytesMap pending = appState_.preferences().pendingUnpairs();
    pending.erase(pubkey);
    appState_.preferences().defaults().setBytesMap(Preferences::Keys::pendingUnpairs, pending);
}

// Returns true when the error was handled here with a notice to the user; other cases are left to
// the caller.
bool PeerSync::noteSendError(const SendError& error, const PeerRecord& phone) {
    const std::string name = appState_.displayName(phone);
    switch (error.errorCase()) {
    case SendErrorCase::declined:
        notifier_.message(sendTexts::declinedTitle(name), std::string(sendTexts::declinedBody));
        return true;
    case SendErrorCase::peerRemoved:
        // The phone no longer knows this computer, so it is forgotten here before the user is told
        // to pair again.
        removeLocally(phone.peer_pubkey);
        notifier_.message(sendTexts::removedTitle(name), std::string(sendTexts::pairAgainBody));
        return true;
    default:
        return false;
    }
}

void PeerSync::handle(const ProcessOutcome& outcome) {
    const bool acted =
        std::visit(overloaded{
                       [](const SetNameOutcome&) {
                           // Name messages are ignored but still count as acted, so they trigger a
                           // flush.
                           peerSyncLog().info("ignoring a name message");
                           return true;
                       },
                       [](const NameUpdateOutcome&) {
                           peerSyncLog().info("ignoring a name message");
                           return true;
                       },
                       [this](const UnpairOutcome& unpair) {
                           peerSyncLog().info("a phone removed this computer");
                           removeLocally(unpair.peerPubkey);
                           return true;
                       },
                       [this](const UnpairRepliedOutcome& replied) {
                           removePending(replied.peerPubkey);
                           return true;
                       },
                       [](const auto&) { return false; },  // files, texts and declined offers are not ours
                   },
                   outcome);
    // A message from a phone has just arrived, so pending notices are tried now rather than at the
    // next timer.
    if (acted) flush();
}

void PeerSync::removeLocally(const std::string& pubkey) {
    // No notice: the phone ended the pairing itself.
    const auto phone = appState_.peerWithKey(pubkey);
    if (!phone) return;
    // forget returns a reason only when it fails; that failure is only logged.
    if (const std::optional<std::string> why = appState_.forget(phone->peer_pubkey, false)) {
        peerSyncLog().error("the phone unpaired this computer, which still lists it: " + *why);
    }
}

void PeerSync::renamePeer(const Phone& phone, std::string_view name) {
    const std::string cleaned = shownName(name);
    // A name equal to the phone's own is stored as empty, which clears the user's name instead of
    // saving a copy.
    appState_.preferences().setDisplayName(cleaned == phone.ownName ? std::string_view() : cleaned, phone.key);
    appState_.mirrorPeersToAppGroup();
}

void PeerSync::renameSelf(std::string_view name) {
    std::string cleaned = shownName(name);
    // A name that cleans to nothing is ignored, and the old name stays.
    if (!cleaned.empty()) appState_.preferences().deviceName = std::move(cleaned);
}

}  // namespace fernlatch::menu
