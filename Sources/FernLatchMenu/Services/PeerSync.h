// Keeps this computer and its phones in step when either side ends a pairing, and applies the names the
// user gives phones and this computer.
//
//     PeerSync peerSync(appState, notifier);
//     appState.setUnpairNotices(&peerSync);                 // forget(phone, true) now tells the phone
//     peerSync.flush();                                     // notices an earlier run could not deliver
//     if (!peerSync.noteSendError(error, phone)) notifier.sendFailed(name, retry);
//     peerSync.handle(outcome);                             // what the receive service reported
//     peerSync.renamePeer(phone, PeerSync::clean(typed));
//
// Unpair notices: a forgotten phone's record waits under Preferences::Keys::pendingUnpairs (key → the
// record as JSON) until an Unpair one-off reaches the phone, or the phone answers with Unpair itself (it
// removed this computer already). A phone that cannot be reached keeps its notice for the next flush, one
// "Unpair pending: <error>" log line per attempt and nothing shown to the user; the receive service
// answers any connection from a waiting phone with Unpair too (it reads the same list). Flushes happen at
// launch, after each queued notice, after every received file or text and after each outcome handle()
// acts on; there is no timer. One pass runs at a time and sends one notice after another; flushes asked
// for meanwhile, however many, make exactly one more pass, which reads the list afresh. Each removal from
// the list re-reads it, so a notice queued while a pass waits survives.
//
// Phones that ended a pairing themselves: an Unpair from a phone, or a send it answered with Unpair,
// forgets the phone here without telling it; a send it declined only tells the user.
//
// Names: clean() is the one rule for a name typed for a phone or for this computer: runs of white space
// become one space, the ends are trimmed and the first nameLimit user-perceived characters remain.
//
// Main thread only; the application state and the notifier must outlive it. The one-off sends run on the
// core runtime.
#pragma once

#include <QObject>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "FernLatchCore/OneOff.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/ReceiveResults.h"
#include "FernLatchCore/SendError.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/UnpairNotices.h"

namespace fernlatch::menu {

class PeerSync : public QObject, public UnpairNotices {
public:
    // The most user-perceived characters a cleaned name keeps.
    static constexpr std::size_t nameLimit = 40;
    // An earlier version's list of names waiting for phones; removed by every flush that starts.
    static constexpr std::string_view obsoletePendingNamesKey = "fernlatch.pendingNames";
    // A notice's send: a short first connect, then one attempt after a push wake.
    static constexpr OneOffTimings unpairTimings{.warmConnectTimeout = std::chrono::duration<double>(0.5),
                                                 .postWakeConnectTimeout = std::chrono::duration<double>(5.0)};

    PeerSync(AppState& appState, NotificationSink& notifier);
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

    // Sets the user's name for `phone`; its own host name, or a name that trims to nothing, removes it.
    // Then the views and the share helper's phone list see the new name.
    void renamePeer(const PeerRecord& phone, std::string_view name);
    // Stores clean(name) as this computer's name unless it is empty.
    void renameSelf(std::string_view name);

    static std::string clean(std::string_view name);

private:
    struct Pass;

    void sendNext();
    void endPass();
    void removePending(const std::string& pubkey);
    void removeLocally(const std::string& pubkey);

    AppState& appState_;
    NotificationSink& notifier_;
    std::unique_ptr<Pass> pass_;  // present while a pass runs
    bool flushAgain_ = false;
};

}  // namespace fernlatch::menu
