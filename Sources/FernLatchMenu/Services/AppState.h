// The program's one observable state: what the views read (Models/ViewState.h, where the phones are Phone
// values), the same phones as the peer file's records for the services, this computer's key, and the
// answers to what the rest of the program asks about phones. The services write what the views read of
// the receive service through its setters; a view, which sees the state as a ViewState, cannot.
//
//     AppState state(preferences, folders);             // reads peer.json, mirrors it, loads recent files
//     Subscription s = state.peers().subscribe([](const auto& phones) { ... });
//     std::string name = state.peerName(file.peerPubkey, file.remoteEndpoint);
//     state.recordFile({.id = randomUuidString(), .path = path, ...});
//     std::optional<std::string> why = state.forget(phone.key, /*tellPeer=*/true);   // none: removed
//     state.pairingsChanged();                            // after the pairing controller stored a phone
//
// Phones: peers() changes only through reloadPeers(), which reads the peer file, sorts its records by
// pairing time, newest first (equal times keep their file order), and rewrites the share helper's phone
// list, peers.json in the shared container (the phone the popover would send to first, names as the user
// gave them). An unreadable peer file gives no phones, a log line with its error and an empty phone list
// for the helper. Whenever the phones changed here (a pairing stored, a phone removed), pairingsChanged()
// reloads them and restarts the receive service, so that it accepts exactly the phones paired now.
//
// phones() follows peers() and the user's names for phones: it is set after every change of either.
//
// Forgetting a phone removes its record first and only then, when the phone is to be told, hands the
// removed record to the unpair notices, so a failed removal (its reason returned to the caller) leaves the
// phone paired and no notice queued. A removal also drops the user's name for the phone, and the phones
// changed.
//
// Recent files: at most recentFilesLimit entries, newest first. The list on disk is read (or seeded from
// the receive folder) on a thread of the state's own when the state is made, and the entries recorded
// meanwhile stay first. A burst of recorded files reaches recentFiles() at the pace of PacedNews (its first
// file at once, its last always), and the list is saved on that thread once no file has been recorded for
// saveDelay, and when the state goes: once a burst, so a crash loses at most the burst under way. Only the
// newest recentFilesLimit entries of a burst are ever made into the list's entries.
//
// A phone's name as shown (displayName) is made once for each change of the phones or the user's names
// for them, not each time it is asked for.
//
// Main thread only; the preferences, the unpair notices and the clock must outlive the state.
#pragma once

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DesktopPlatform/Clock.h"
#include "FernLatchCore/KeyVault.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/Models/AppFolders.h"
#include "FernLatchMenu/Models/FileLog.h"
#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Models/Phone.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Models/ViewState.h"
#include "FernLatchMenu/Services/LocalIdentity.h"
#include "FernLatchMenu/Services/PacedNews.h"
#include "FernLatchMenu/Services/UnpairNotices.h"
#include "Platform/BackgroundWriter.h"

namespace fernlatch::menu {

class ReceiveControl;

class AppState : public QObject, public ViewState {
public:
    static constexpr std::size_t recentFilesLimit = 50;
    static constexpr std::chrono::seconds saveDelay{1};

    AppState(Preferences& preferences, const AppFolders& folders, platform::Clock& clock = platform::Clock::system());
    // Saves the recent files recorded since the last save, and waits for the reads and writes under way.
    ~AppState() override;

    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The peer file, which the pairing controller writes too.
    const PeerStore& store() const { return store_; }
    // This computer's static key, kept beside the peer file.
    const KeyVault& keyVault() const { return keyVault_; }
    // This computer's key as the services use it: loaded once and kept.
    const LocalIdentity& identity() const { return identity_; }

    // Where forget() queues its notices; none (the default) queues nothing.
    void setUnpairNotices(UnpairNotices* notices) { unpairNotices_ = notices; }
    // The receive service that pairingsChanged() restarts; none (the default) restarts nothing.
    void setReceiver(ReceiveControl* receiver) { receiver_ = receiver; }

    // The paired phones as the peer file's records, in the order of phones().
    const Published<std::vector<PeerRecord>>& peers() const { return peers_; }

    void reloadPeers();
    // The peer file's phones changed here: reloads them and restarts the receive service.
    void pairingsChanged();

    // The writers of what the views read of the receive service, for its controller and the receive
    // folder watch.
    void setReceiveStatus(ReceiveStatus status) { receiveStatus_ = std::move(status); }
    void setReceiveFolderProblem(std::optional<std::string> problem) { receiveFolderProblem_ = std::move(problem); }

    // Puts `entry` first (with a new id when it has none), keeps the newest recentFilesLimit entries and saves
    // the list, as the pace of a burst allows.
    void recordFile(FileLog entry);
    // The same for a file sent to or received from a phone just now: a new id, the time now, the phone's
    // name as shown, and its key while it is paired (none: a phone not paired, or not known by its key).
    void recordFile(FileLog::Direction direction, const std::filesystem::path& path, std::int64_t bytes,
                    const std::string& peerName, const std::optional<std::string>& peerPubkey);
    // Puts the files recorded since recentFiles() was last told into it now, without waiting for the pace: a
    // send that ended lists every file it sent.
    void tellRecordedFiles();

    // The phone a send goes to when none is chosen: the last selected one while it is paired, else the
    // newest pairing; empty when no phone is paired.
    std::string defaultOutboundPeerPubkey() const;
    // The first paired phone with defaultOutboundPeerPubkey().
    std::optional<PeerRecord> selectedPeer() const;
    std::optional<Phone> selectedPhone() const override;

    // The user's name for the phone, else the host name it sent when pairing; cleaned (shownName).
    std::string displayName(const PeerRecord& phone) const;
    std::string currentName(const std::string& stored, const std::optional<std::string>& pubkey) const override;

    // The address part of a remote endpoint: "a.b.c.d:port" → "a.b.c.d", "[v6]:port" → "v6"; a text
    // with no port (several colons, or none) stays as it is. An IPv4 address mapped into IPv6
    // ("::ffff:a.b.c.d", bracketed or not) gives the IPv4 address, as phones are stored by it.
    static std::string host(std::string_view remoteEndpoint);

    // The first paired phone whose key is `pubkey`.
    std::optional<PeerRecord> peerWithKey(std::string_view pubkey) const;
    // The first paired phone whose stored address is the endpoint's host().
    std::optional<PeerRecord> peerForRemoteEndpoint(std::string_view remoteEndpoint) const;
    // The name to show for what a phone sent. With the sender's authenticated key the phone is named by
    // that key alone ("your phone" when it is no longer paired); without one, by the connection's
    // address, else the only paired phone, else "your phone".
    std::string peerName(std::string_view senderKey, std::string_view remoteEndpoint) const;

    std::optional<std::string> forget(std::string pubkey, bool tellPeer) override;

    // Rewrites the share helper's phone list from peers() and the user's names for phones: the current
    // names, or `names` for an observer told of new names before they are stored.
    void mirrorPeersToAppGroup() const;
    void mirrorPeersToAppGroup(const Preferences::StringMap& names) const;

private:
    void loadRecentFiles();
    // The list with the entries recorded since it was last published.
    std::vector<FileLog> recentWithRecorded() const;
    void publishRecent();
    // Saves the list once saveDelay has passed since the last file was recorded.
    void saveWhenQuiet();
    void saveRecent(std::vector<FileLog> list);
    // peers() as the views show them, under the user's `names` for phones.
    std::vector<Phone> phonesNamed(const Preferences::StringMap& names) const;

    const PeerStore store_;
    const KeyVault keyVault_;
    const LocalIdentity identity_{keyVault_};
    const std::optional<std::filesystem::path> appGroup_;
    const std::filesystem::path recentFilesFile_;
    platform::Clock& clock_;
    std::deque<FileLog> recorded_;  // since the list was last published, oldest first, at most recentFilesLimit
    PacedNews recentNews_{clock_, this, [this] { publishRecent(); }};
    std::optional<platform::Clock::TimePoint> unsavedSince_;  // the last file recorded since the last save
    bool saveSet_ = false;
    UnpairNotices* unpairNotices_ = nullptr;
    ReceiveControl* receiver_ = nullptr;
    Published<std::vector<PeerRecord>> peers_;
    Subscription namesWatch_;              // keeps phones_ named as the user names the phones
    platform::BackgroundWriter recentIO_;  // last, so it finishes before anything it reports to goes
};

}  // namespace fernlatch::menu
