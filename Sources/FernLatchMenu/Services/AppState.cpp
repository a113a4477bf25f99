/*
 * Keeps the paired phones and the recent files for the whole program. Phones come from the peer
 * store, are sorted newest pairing first, named through the user's names and mirrored to the share
 * helper's list; pairingsChanged chains a reload with a receiver restart. Recent files pass
 * through three stages: recordFile appends to recorded_, PacedNews calls publishRecent to merge
 * them into recentFiles_, and saveWhenQuiet waits saveDelay after the last record before handing a
 * snapshot to recentIO_'s thread. The first load also runs on that thread and is merged back on
 * the main thread behind entries recorded meanwhile.
 */
#include "FernLatchMenu/Services/AppState.h"

#include <QPointer>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchCore/ShareOutbox.h"
#include "FernLatchMenu/Models/Date.h"
#include "FernLatchMenu/Models/RecentFilesStore.h"
#include "FernLatchMenu/Services/ReceiveControl.h"
#include "FernLatchMenu/Services/ShownText.h"
#include "Platform/Log.h"
#include "Platform/Uuid.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;

namespace {

const platform::Logger peersLog("peers");

// Shown when what a phone sent cannot be matched to a paired record.
constexpr std::string_view unknownPhoneName = "your phone";

// The IPv4 address inside an IPv4-mapped IPv6 address in any of its spellings; the text itself otherwise.
std::string withoutIpv4Mapping(std::string_view address) {
    // inet_pton needs a terminated string, so the view is copied first.
    const std::string text(address);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1 || !IN6_IS_ADDR_V4MAPPED(&v6)) return text;
    std::array<char, INET_ADDRSTRLEN> v4{};
    if (::inet_ntop(AF_INET, &v6.s6_addr[12], v4.data(), v4.size()) == nullptr) return text;
    return v4.data();
}

// The user's name for the phone, else the host name it sent when pairing; cleaned.
std::string nameUnder(const Preferences::StringMap& names, const PeerRecord& phone) {
    const auto name = names.find(phone.peer_pubkey);
    return shownName(name != names.end() ? name->second : phone.peer_hostname);
}

}  // namespace

AppState::AppState(Preferences& preferences, const AppFolders& folders, platform::Clock& clock)
    : ViewState(preferences), store_(folders.support), keyVault_(folders.support), appGroup_(folders.appGroup),
      recentFilesFile_(folders.recentFilesFile()), clock_(clock), peers_({}, &objectWillChange) {
    // The names arrive before the preferences store them.
    namesWatch_ = preferences.displayNames().subscribeToChanges(
        [this](const Preferences::StringMap& names) { phones_.set(phonesNamed(names)); });
    // The phones are read now, before the constructor returns; the recent files arrive later from
    // the background thread.
    reloadPeers();
    loadRecentFiles();
}

AppState::~AppState() {
    // The quiet timer will not fire once the state is gone, so an unsaved burst is handed to
    // recentIO_ here; declared last, it is destroyed first among the members.
    if (unsavedSince_) saveRecent(recentWithRecorded());
}

void AppState::reloadPeers() {
    PeerBook book;
    try {
        book = store_.loadBook();
    } catch (const PeerStoreError& error) {
        peersLog.error("no phones: " + std::string(error.what()));
        // Both lists are emptied and still mirrored, so the helper's list is emptied as well.
        peers_.set({});
        phones_.set({});
        mirrorPeersToAppGroup();
        return;
    }
    // Greater on paired_at_epoch_ms puts the newest first; stable_sort keeps ties in file order:
    // times 5, 9, 5 become 9, 5, 5.
    std::ranges::stable_sort(book.peers, std::ranges::greater(), &PeerRecord::paired_at_epoch_ms);
    peers_.set(std::move(book.peers));
    // phones_ is set only after peers_ holds the new records, as phonesNamed reads peers_.
    phones_.set(phonesNamed(preferences().displayNames().value()));
    // Mirroring after the sort lets the helper's order and default phone follow the new records.
    mirrorPeersToAppGroup();
}

void AppState::pairingsChanged() {
    reloadPeers();
    // The restart makes the receiver accept exactly the phones now paired.
    if (receiver_ != nullptr) receiver_->restart();
}

void AppState::loadRecentFiles() {
    // The folder as it is now, read on the main thread.
    const fs::path receiveFolder = preferences().saveFolder.value();
    // The QPointer lets the main-thread half drop the result when the state is gone before it
    // runs.
    recentIO_.post([file = recentFilesFile_, receiveFolder, self = QPointer<AppState>(this)] {
        auto loaded = RecentFilesStore::load(file, receiveFolder, recentFilesLimit);
        // Nothing stored changes nothing: the list is not published again for the views to rebuild.
        if (loaded.empty()) return;
        platform::MainQueue::post([self, loaded = std::move(loaded)] {
            if (self.isNull()) return;
            // Entries recorded while the load ran stay first.
            std::vector<FileLog> merged = self->recentFiles_.value();
            // Loaded entries go after those already published: 3 recorded during the load plus 49
            // loaded make 52, cut to 50 by dropping the two oldest loaded.
            merged.insert(merged.end(), loaded.begin(), loaded.end());
            if (merged.size() > recentFilesLimit) merged.resize(recentFilesLimit);
            self->recentFiles_.set(std::move(merged));
        });
    });
}

void AppState::recordFile(FileLog entry) {
    recorded_.push_back(std::move(entry));
    // recorded_ is oldest first, so past the limit the oldest goes, as it could never make the
    // list.
    if (recorded_.size() > recentFilesLimit) recorded_.pop_front();
    // Each record moves the quiet point later, so the save waits saveDelay after the last one.
    unsavedSince_ = clock_.now();
    recentNews_.changed();
    saveWhenQuiet();
}

void AppState::tellRecordedFiles() {
    recentNews_.flush();
}

std::vector<FileLog> AppState::recentWithRecorded() const {
    // Reversing recorded_ gives newest first; published entries fill only the room left, e.g. 4
    // recorded and 50 published give 4 + 46. recorded_ never exceeds the limit, so the subtraction
    // cannot wrap.
    std::vector<FileLog> list(recorded_.rbegin(), recorded_.rend());
    const std::vector<FileLog>& published = recentFiles_.value();
    list.insert(
        list.end(), published.begin(),
        published.begin() + static_cast<std::ptrdiff_t>(std::min(published.size(), recentFilesLimit - list.size())));
    return list;
}

void AppState::publishRecent() {
    std::vector<FileLog> list = recentWithRecorded();
    // Only the first recorded_.size() entries are new; published ones keep their ids, and a new
    // entry without one gets a fresh id.
    for (std::size_t i = 0; i < recorded_.size(); ++i) {
        if (list[i].id.empty()) list[i].id = platform::randomUuidString();
    }
    recorded_.clear();
    recentFiles_.set(std::move(list));
}

void AppState::saveWhenQuiet() {
    // A timer already set checks again when it fires, so no second one is started.
    if (std::exchange(saveSet_, true)) return;
    const auto quietAt = *unsavedSince_ + saveDelay;
    // ceil rounds the wait up, so the timer does not fire before quietAt.
    clock_.after(std::chrono::ceil<platform::Clock::Duration>(quietAt - clock_.now()), this, [this] {
        saveSet_ = false;
        if (!unsavedSince_) return;
        // A file recorded while the timer waited moved quietAt later, so it waits again: records
        // at 0 s and 0.6 s make the timer at 1 s re-arm for 1.6 s.
        if (clock_.now() < *unsavedSince_ + saveDelay) return saveWhenQuiet();
        unsavedSince_.reset();
        // The saved list includes entries not yet published, so saving does not wait for the pace.
        saveRecent(recentWithRecorded());
    });
}

void AppState::saveRecent(std::vector<FileLog> list) {
    // The list is moved into the task, so the background thread writes a copy the main thread no
    // longer touches.
    recentIO_.post([file = recentFilesFile_, list = std::move(list)] { RecentFilesStore::save(file, list); });
}

void AppState::recordFile(FileLog::Direction direction, const std::filesystem::path& path, std::int64_t bytes,
                          const std::string& peerName, const std::optional<std::string>& peerPubkey) {
    recordFile({.id = {},
                .path = path,
                .bytes = bytes,
                .date = currentDate(),
                .direction = direction,
                .peerName = peerName,
                .peerPubkey = peerPubkey});
}

std::string AppState::defaultOutboundPeerPubkey() const {
    const std::string& selected = lastSelectedPeerPubkey().value();
    // The last choice counts only while that phone is still paired; otherwise the first of peers_,
    // which reloadPeers keeps newest pairing first.
    if (!selected.empty() && peerWithKey(selected)) return selected;
    const auto& phones = peers_.value();
    return phones.empty() ? std::string() : phones.front().peer_pubkey;
}

std::optional<PeerRecord> AppState::selectedPeer() const {
    return peerWithKey(defaultOutboundPeerPubkey());
}

std::optional<Phone> AppState::selectedPhone() const {
    const std::string key = defaultOutboundPeerPubkey();
    const auto& phones = phones_.value();
    const auto phone = std::ranges::find(phones, key, &Phone::key);
    // An empty key means no phone is paired; the check keeps a Phone with an empty key from
    // matching.
    if (key.empty() || phone == phones.end()) return std::nullopt;
    return *phone;
}

std::string AppState::displayName(const PeerRecord& phone) const {
    const std::vector<Phone>& phones = phones_.value();
    const auto named = std::ranges::find(phones, phone.peer_pubkey, &Phone::key);
    // phones_ already holds the cleaned name; the fallback names a record missing from phones_
    // from the stored names directly.
    return named != phones.end() ? named->name : nameUnder(preferences().displayNames().value(), phone);
}

std::vector<Phone> AppState::phonesNamed(const Preferences::StringMap& names) const {
    std::vector<Phone> phones;
    for (const PeerRecord& record : peers_.value()) {
        phones.push_back({.key = record.peer_pubkey,
                          .name = nameUnder(names, record),
                          .ownName = shownName(record.peer_hostname),
                          .android = record.peer_android,
                          .address = record.peer_ip,
                          .port = record.peer_port,
                          .pairedAtEpochMs = record.paired_at_epoch_ms});
    }
    return phones;
}

// Brings a name stored with an old entry up to date: by key while that phone is paired, else the
// first phone whose host name or shown name equals the stored text, else the stored text cleaned.
std::string AppState::currentName(const std::string& stored, const std::optional<std::string>& pubkey) const {
    if (pubkey) {
        if (auto phone = peerWithKey(*pubkey)) return displayName(*phone);
    }
    for (const PeerRecord& phone : peers_.value()) {
        if (phone.peer_hostname == stored || displayName(phone) == stored) return displayName(phone);
    }
    return shownName(stored);
}

std::string AppState::host(std::string_view remoteEndpoint) {
    std::string_view address = remoteEndpoint;
    if (const auto close = remoteEndpoint.find(']');
        remoteEndpoint.starts_with('[') && close != std::string_view::npos) {
        address = remoteEndpoint.substr(1, close - 1);
    } else if (std::ranges::count(remoteEndpoint, ':') == 1) {
        address = remoteEndpoint.substr(0, remoteEndpoint.find(':'));
    }
    return withoutIpv4Mapping(address);
}

std::optional<PeerRecord> AppState::peerWithKey(std::string_view pubkey) const {
    for (const PeerRecord& phone : peers_.value()) {
        if (phone.peer_pubkey == pubkey) return phone;
    }
    return std::nullopt;
}

std::optional<PeerRecord> AppState::peerForRemoteEndpoint(std::string_view remoteEndpoint) const {
    const std::string address = host(remoteEndpoint);
    for (const PeerRecord& phone : peers_.value()) {
        if (phone.peer_ip == address) return phone;
    }
    return std::nullopt;
}

std::string AppState::peerName(std::string_view senderKey, std::string_view remoteEndpoint) const {
    if (!senderKey.empty()) {
        const auto phone = peerWithKey(senderKey);
        // A key that is no longer paired never falls back to the address, so another phone at that
        // address is not named for it.
        return phone ? displayName(*phone) : std::string(unknownPhoneName);
    }
    if (auto phone = peerForRemoteEndpoint(remoteEndpoint)) return displayName(*phone);
    // With no key and no matching address, a single paired phone is taken as the sender.
    if (peers_.value().size() == 1) return displayName(peers_.value().front());
    return std::string(unknownPhoneName);
}

std::optional<std::string> AppState::forget(std::string pubkey, bool tellPeer) {
    std::optional<PeerRecord> removed;
    try {
        // removeFirst throws PeerStoreError on failure; removed stays empty when no record had the
        // key.
        removed = store_.removeFirst([&](const PeerRecord& record) { return record.peer_pubkey == pubkey; });
    } catch (const PeerStoreError& error) {
        return "forget peer: " + std::string(error.what());
    }
    // Only now that the phone is gone here: a notice for a phone still paired would unpair it from afar.
    if (removed && tellPeer && unpairNotices_ != nullptr) unpairNotices_->queueUnpair(*removed);
    // Runs even when no record had that key, dropping any leftover name.
    preferences().removeDisplayName(pubkey);
    pairingsChanged();
    return std::nullopt;
}

void AppState::mirrorPeersToAppGroup() const {
    mirrorPeersToAppGroup(preferences().displayNames().value());
}

void AppState::mirrorPeersToAppGroup(const Preferences::StringMap& names) const {
    // Without a shared container there is nothing to write.
    if (!appGroup_) return;
    std::vector<ShareOutbox::SharePeer> list;
    for (const PeerRecord& phone : peers_.value()) {
        // Names come from `names`, not phones_, so an observer told of new names before they are
        // stored writes those; the subtitle is the Android version when known, else the address.
        list.push_back({.hostname = nameUnder(names, phone),
                        .pubkey = phone.peer_pubkey,
                        .subtitle = phone.peer_android.empty() ? phone.peer_ip : "Android " + phone.peer_android});
    }
    const std::string defaultKey = defaultOutboundPeerPubkey();
    const auto first = std::ranges::find(list, defaultKey, &ShareOutbox::SharePeer::pubkey);
    // rotate moves the default phone to the front and keeps the rest in order: A B C with C the
    // default gives C A B.
    if (first != list.end()) std::rotate(list.begin(), first, first + 1);
    ShareOutbox::writePeers(list, *appGroup_);
}

}  // namespace fernlatch::menu
