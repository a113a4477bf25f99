// Keeps this computer and its phones in step when either side ends a pairing, and applies the names the
// user gives phones and this computer.
//
//     PeerSync peerSync(appState, notifier);
//     appState.setUnpairNotices(&peerSync);                 // forget(phone, true) now tells the phone
//     peerSync.flush();                                     // notices an earlier run could not deliver
//     if (!peerSync.noteSendError(error, phone)) notifier.sendFailed(name, retry);
//     peerSync.handle(outcome);                             // what the receive service reported
//     peerSync.renamePeer(phone, typed);
//
// Unpair notices: a forgotten phone's record waits under Preferences::Keys::pendingUnpairs (key → the
// record as JSON) until an Unpair one-off reaches the phone, or the phone answers with Unpair itself (it
// removed this computer already). A phone that cannot be reached keeps its notice for the next flush, one
// "Unpair pending: <error>" log line per attempt and nothing shown to the user; the receive service
// answers any connection from a waiting phone with Unpair too (it reads the same list). Flushes happen at
// launch, after each queued notice, after every received file or text and after each outcome handle()
// acts on, and on a timer while notices wait: firstRetry after a flush that left some, then twice as long
// after each further such flush, up to maxRetry, and back to firstRetry once none waits. One pass runs
// at a time and sends one notice after another; flushes asked for meanwhile, however many, make exactly
// one more pass, which reads the list afresh. Each removal from the list re-reads it, so a notice queued
// while a pass waits survives.
//
// Phones that ended a pairing themselves: an Unpair from a phone, or a send it answered with Unpair,
// forgets the phone here without telling it; a send it declined only tells the user.
//
// Names typed for a phone or for this computer are kept as shownName (ShownText.h) cleans them.
//
// Main thread only; the application state, the notifier and the clock must outlive it. The one-off sends
// run on the core runtime.
#pragma once

#include <QObject>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "DesktopPlatform/Clock.h"
#include "FernLatchCore/OneOff.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/ReceiveResults.h"
#include "FernLatchCore/SendError.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/Renames.h"
#include "FernLatchMenu/Services/UnpairNotices.h"

namespace fernlatch::menu {

class PeerSync : public QObject, public UnpairNotices, public Renames {
public:
    // An earlier version's list of names waiting for phones; removed by every flush that starts.
    static constexpr std::string_view obsoletePendingNamesKey = "fernlatch.pendingNames";
    // A notice's send: a short first connect, then one attempt after a push wake.
    static constexpr OneOffTimings unpairTimings{.warmConnectTimeout = std::chrono::duration<double>(0.5),
                                                 .postWakeConnectTimeout = std::chrono::duration<double>(5.0)};

    // When notices that could not be delivered are tried again by themselves.
    static constexpr std::chrono::milliseconds firstRetry = std::chrono::seconds(15);
    static constexpr std::chrono::milliseconds maxRetry = std::chrono::minutes(8);

    PeerSync(AppState& appState, NotificationSink& notifier, platform::Clock& clock = platform::Clock::system());
    ~PeerSync() override;

    PeerSync(const PeerSync&) = delete;
    PeerSync& operator=(const PeerSync&) = delete;

    // Keeps a notice for `phone` (replacing one for the same key) and flushes. A record that cannot be
    // written as JSON is dropped silently.
    void queueUnpair(const PeerRecord& phone) override;
    // Starts a pass over the kept notices, or marks one to follow the pass under way.
    void flush() override;
    // A pass is under way.
    bool flushing() const { return pass_ != nullptr; }

    // For a send that failed with `error`: a decline ("<name> declined") or a removal by the phone
    // ("<name> removed this computer"; the phone is forgotten here) is told to the user and gives true; every
    // other error gives false and does nothing, for the caller to report.
    bool noteSendError(const SendError& error, const PeerRecord& phone);

    // Reacts to an outcome of the receive service: an Unpair forgets that phone here, an answered notice
    // leaves the list, name messages are ignored; each of these then flushes. Other outcomes do nothing.
    void handle(const ProcessOutcome& outcome);

    void renamePeer(const Phone& phone, std::string_view name) override;
    void renameSelf(std::string_view name) override;

private:
    struct Pass;

    void sendNext();
    void endPass();
    // While notices wait, sets the retry timer unless it is set; with none waiting, the wait starts again
    // from firstRetry.
    void retryLater();
    void removePending(const std::string& pubkey);
    void removeLocally(const std::string& pubkey);

    AppState& appState_;
    NotificationSink& notifier_;
    platform::Clock& clock_;
    std::unique_ptr<Pass> pass_;  // present while a pass runs
    bool flushAgain_ = false;
    bool retrySet_ = false;
    std::chrono::milliseconds nextRetry_ = firstRetry;
};

}  // namespace fernlatch::menu
