/*
 * Checks AppState against a temporary program home with a real peer file, preferences store and
 * share-helper folder. The areas covered are: the order and naming of paired phones, parsing hosts
 * out of remote endpoints, choosing the default phone, forgetting a phone, the recent-files list
 * with its limit, pacing and delayed save, and the settings summary. RecordedReceiver and
 * RecordedNotices stand in for the receive service and the unpair notices. They count or keep what
 * AppState hands them, and can run a test's callback at that moment, so tests can check the order
 * of effects. Each test builds AppState through start() after pairing phones and setting
 * preferences, because the state reads them when it is made.
 */
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/ReceiveControl.h"
#include "FernLatchMenu/Services/SettingsSummary.h"
#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"
#include "Support/FileChecks.h"
#include "Support/LogCapture.h"
#include "SupportMenu/Phones.h"
#include "SupportMenu/ProgramHome.h"
#include "SupportQt/CoreApplication.h"
#include "SupportQt/ManualClock.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

using testing::phone;

// Keeps the order of the list, so tests can compare the order AppState sorts phones in.
std::vector<std::string> keysOf(const std::vector<PeerRecord>& phones) {
    std::vector<std::string> keys;
    for (const PeerRecord& record : phones) keys.push_back(record.peer_pubkey);
    return keys;
}

// A receive service that notes each restart, with what the caller's `atRestart` adds.
class RecordedReceiver : public ReceiveControl {
public:
    explicit RecordedReceiver(std::function<void()> atRestart = {}) : atRestart_(std::move(atRestart)) {}

    void start() override {}
    void stop() override {}
    // The count goes up before the callback runs, so the callback sees this restart counted.
    void restart() override {
        ++restarts;
        if (atRestart_) atRestart_();
    }
    bool hasTransfers() const override { return false; }

    int restarts = 0;

private:
    std::function<void()> atRestart_;
};

// Unpair notices that note what they were given, and what the peer file held at that moment.
class RecordedNotices : public UnpairNotices {
public:
    explicit RecordedNotices(std::function<void()> atQueue = {}) : atQueue_(std::move(atQueue)) {}

    // The record is kept before the callback runs, so a test can inspect the peer file at the
    // moment the notice is queued.
    void queueUnpair(const PeerRecord& record) override {
        queued.push_back(record);
        if (atQueue_) atQueue_();
    }
    void flush() override { ++flushes; }

    std::vector<PeerRecord> queued;
    int flushes = 0;

private:
    std::function<void()> atQueue_;
};

class AppStateTests : public ::testing::Test {
protected:
    // Qt core must exist before any AppState is made. Preferences holds a reference to *defaults_,
    // which is why defaults_ is declared first and so destroyed after it.
    AppStateTests() {
        fernlatch::testing::ensureQtCore();
        defaults_ = std::make_unique<platform::DefaultsStore>(home_.defaultsFile());
        preferences_ = std::make_unique<Preferences>(*defaults_);
    }

    const AppFolders& folders() const { return home_.folders(); }
    void pair(std::vector<PeerRecord> phones) const { home_.pair(std::move(phones)); }

    // Each call makes a fresh AppState over the same preferences and folders, so a second call
    // shows what a new run of the program would load. Tests that control time pass a ManualClock.
    std::unique_ptr<AppState> start(platform::Clock& clock = platform::Clock::system()) const {
        return std::make_unique<AppState>(*preferences_, folders(), clock);
    }

    // What the peer store says of the peer file as it is now; empty when it reads.
    std::string storeError() const {
        try {
            (void)PeerStore(folders().support).loadBook();
        } catch (const PeerStoreError& error) {
            return error.what();
        }
        return {};
    }

    json sharePeers() const {
        return json::parse(asText(platform::SecureFile::readAll(*folders().appGroup / "peers.json")));
    }

    testing::ProgramHome home_;
    std::unique_ptr<platform::DefaultsStore> defaults_;
    std::unique_ptr<Preferences> preferences_;
};

TEST_F(AppStateTests, PhonesAreNewestFirstAndTheShareHelperListsThemWithTheDefaultPhoneFirst) {
    // key-a and key-c share the pairing time 300, so only key-b's older time fixes it last.
    pair({phone("key-a", 300, "Pixel", {.android = "14"}), phone("key-b", 100, "Galaxy", {.ip = "10.0.0.2"}),
          phone("key-c", 300, "Moto", {.ip = ""})});
    preferences_->setDisplayName("Work phone", "key-c");
    defaults_->setString(Preferences::Keys::lastSelectedPeerPubkey, "key-c");

    const auto state = start();

    EXPECT_EQ(keysOf(state->peers().value()), (std::vector<std::string>{"key-a", "key-c", "key-b"}));
    // The last-selected phone comes first under its display name. The subtitle is "Android " plus
    // the Android version when one is set, otherwise the address, and is empty when the address is
    // empty.
    EXPECT_EQ(sharePeers(), (json{{{"hostname", "Work phone"}, {"pubkey", "key-c"}, {"subtitle", ""}},
                                  {{"hostname", "Pixel"}, {"pubkey", "key-a"}, {"subtitle", "Android 14"}},
                                  {{"hostname", "Galaxy"}, {"pubkey", "key-b"}, {"subtitle", "10.0.0.2"}}}));
    // The share file is readable by its owner only, and its folder is open to its owner only.
    EXPECT_EQ(fernlatch::testing::modeOf(*folders().appGroup / "peers.json"), 0600);
    EXPECT_EQ(fernlatch::testing::modeOf(*folders().appGroup), 0700);
}

TEST_F(AppStateTests, AnUnreadablePeerFileLeavesNoPhonesAndLogsWhy) {
    pair({phone("key-a", 1)});
    // A lone "{" cannot be decoded, so loading the peer file fails.
    platform::SecureFile::writeAtomically(folders().support / "peer.json", toBytes("{"));
    const std::string expected = storeError();
    ASSERT_TRUE(expected.starts_with("PeerRecord decode failed: ")) << expected;

    fernlatch::testing::LogCapture log;
    const auto state = start();
    EXPECT_TRUE(state->peers().value().empty());
    // The failure is logged once, with the store's own message after "no phones: ", and the share
    // helper gets an empty array rather than stale phones.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"no phones: " + expected});
    EXPECT_EQ(sharePeers(), json::array());

    pair({phone("key-a", 1)});
    state->reloadPeers();
    EXPECT_EQ(keysOf(state->peers().value()), std::vector<std::string>{"key-a"});
    EXPECT_EQ(log.lines().size(), 1u) << "a good read logs nothing";
}

TEST_F(AppStateTests, TheHostOfARemoteEndpoint) {
    // A bracketed or IPv4 endpoint loses its port. An IPv4-mapped IPv6 address becomes plain
    // dotted IPv4 however it is spelt. A bare IPv6 address is kept whole. Without a closing "]", a
    // string with several colons is left as it is, while one with a single colon is cut at it.
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.1.20:47819", "192.168.1.20"},
        {"[fe80::1c2b:3dff:fe4e:5f60]:47819", "fe80::1c2b:3dff:fe4e:5f60"},
        {"[::ffff:192.168.1.20]:47819", "192.168.1.20"},
        {"::ffff:192.168.1.20", "192.168.1.20"},
        {"::FFFF:c0a8:114", "192.168.1.20"},  // the same mapped address in hexadecimal
        {"0:0:0:0:0:ffff:192.168.1.20", "192.168.1.20"},
        {"fe80::1", "fe80::1"},
        {"::1", "::1"},
        {"192.168.1.20", "192.168.1.20"},
        {"phone.local:47819", "phone.local"},
        {"[fe80::1", "[fe80::1"},  // no "]": the colon rule, and several colons leave it as it is
        {"[phone:47819", "[phone"},
        {"", ""},
    };
    for (const auto& [endpoint, host] : cases) EXPECT_EQ(AppState::host(endpoint), host) << endpoint;
}

TEST_F(AppStateTests, PhonesAreFoundAndNamedByKeyThenByAddress) {
    pair({phone("key-a", 200, "Pixel"), phone("key-b", 100, "Galaxy", {.ip = "192.168.1.30"})});
    preferences_->setDisplayName("Work phone", "key-b");
    const auto state = start();

    EXPECT_EQ(state->displayName(state->peers().value()[0]), "Pixel");
    EXPECT_EQ(state->displayName(state->peers().value()[1]), "Work phone");

    struct Case {
        const char* key;
        const char* endpoint;
        const char* name;
    };
    // A key, when given, decides alone: a paired key names its phone from any address, and an
    // unpaired key gives "your phone" without looking at the address. Only an empty key falls back
    // to matching the address, mapped forms included.
    const Case cases[] = {
        {"key-b", "192.168.1.99:5000", "Work phone"},     // the key names the phone wherever it connects from
        {"key-b", "192.168.1.20:5000", "Work phone"},     // even from another phone's address
        {"key-gone", "192.168.1.20:5000", "your phone"},  // a key no longer paired is nobody's
        {"", "192.168.1.20:5000", "Pixel"},
        {"", "[::ffff:192.168.1.30]:5000", "Work phone"},
        {"", "192.168.1.99:5000", "your phone"},  // two phones, neither at that address
    };
    for (const Case& c : cases) EXPECT_EQ(state->peerName(c.key, c.endpoint), c.name) << c.key << " " << c.endpoint;

    EXPECT_EQ(state->peerForRemoteEndpoint("192.168.1.30:1")->peer_pubkey, "key-b");
    EXPECT_EQ(state->peerWithKey("key-a")->peer_hostname, "Pixel");
    EXPECT_EQ(state->peerWithKey("key-x"), std::nullopt);

    // A stored name is matched against each phone's host name and display name, or through the key
    // when it is still paired. An unknown name with no usable key is returned unchanged.
    EXPECT_EQ(state->currentName("Galaxy", std::nullopt), "Work phone");       // by host name
    EXPECT_EQ(state->currentName("Work phone", std::nullopt), "Work phone");   // by display name
    EXPECT_EQ(state->currentName("Old name", std::string("key-a")), "Pixel");  // by key
    EXPECT_EQ(state->currentName("Pixel", std::string("key-gone")), "Pixel");  // key gone, name still known
    EXPECT_EQ(state->currentName("Nokia", std::nullopt), "Nokia");
}

TEST_F(AppStateTests, NamesStoredRawByAnEarlierRunAreShownCleaned) {
    // A phone's name from an earlier version's pairing, and a user's name written before names were cleaned.
    pair(
        {phone("key-a", 200, "Evil\u202Egnp.exe\nsecond line"), phone("key-b", 100, "Galaxy", {.ip = "192.168.1.30"})});
    // Raw names are written straight into the defaults store, and Preferences is rebuilt so it
    // reads them as an earlier run would have left them.
    defaults_->setStringMap(Preferences::Keys::displayNames, {{"key-b", "Work\u0007\u2066 phone"}});
    preferences_ = std::make_unique<Preferences>(*defaults_);
    const auto state = start();

    // The direction override is dropped and the newline becomes a space; for the display name, the
    // bell and isolate characters are dropped.
    EXPECT_EQ(state->displayName(state->peers().value()[0]), "Evilgnp.exe second line");
    EXPECT_EQ(state->displayName(state->peers().value()[1]), "Work phone");
    EXPECT_EQ(state->peerName("key-a", "192.168.1.20:1"), "Evilgnp.exe second line");
    EXPECT_EQ(state->currentName("Nokia\u202E\r\n", std::nullopt), "Nokia");
    // A name of 100 characters is cut to 40.
    EXPECT_EQ(state->currentName(std::string(100, 'n'), std::nullopt), std::string(40, 'n'));
    EXPECT_EQ(sharePeers()[0]["hostname"], "Evilgnp.exe second line") << "the share helper's list";
    EXPECT_EQ(sharePeers()[1]["hostname"], "Work phone");
}

TEST_F(AppStateTests, ThePhonesTheViewsSeeFollowTheRecordsAndTheUsersNames) {
    pair({phone("key-a", 200, "Evil\u202Egnp.exe", {.android = "14"}),
          phone("key-b", 100, "Galaxy", {.ip = "192.168.1.30", .port = 5000})});
    const auto state = start();
    const Phone a{.key = "key-a",
                  .name = "Evilgnp.exe",
                  .ownName = "Evilgnp.exe",
                  .android = "14",
                  .address = "192.168.1.20",
                  .port = 47819,
                  .pairedAtEpochMs = 200};
    Phone b{.key = "key-b",
            .name = "Galaxy",
            .ownName = "Galaxy",
            .android = "",
            .address = "192.168.1.30",
            .port = 5000,
            .pairedAtEpochMs = 100};
    EXPECT_EQ(state->phones().value(), (std::vector<Phone>{a, b}));

    std::vector<std::vector<Phone>> told;
    // The subscriber is told while setDisplayName is still storing the name, and it is given the
    // cleaned form.
    const Subscription watch = state->phones().subscribeToChanges([&](const auto& phones) { told.push_back(phones); });
    preferences_->setDisplayName("Work\u0007 phone", "key-b");
    b.name = "Work phone";
    EXPECT_EQ(told, (std::vector<std::vector<Phone>>{{a, b}})) << "the new name, while it is being stored";
    EXPECT_EQ(state->phones().value(), (std::vector<Phone>{a, b}));

    // std::nullopt means the forget succeeded, and the phone leaves the list the views see.
    EXPECT_EQ(state->forget("key-a", false), std::nullopt);
    EXPECT_EQ(state->phones().value(), std::vector<Phone>{b});
}

TEST_F(AppStateTests, OnePairedPhoneNamesAConnectionFromANewAddress) {
    pair({phone("key-a", 1, "Pixel")});
    const auto state = start();
    EXPECT_EQ(state->peerName("", "192.168.1.77:40000"), "Pixel");
}

TEST_F(AppStateTests, TheDefaultPhoneIsTheLastSelectedWhilePairedElseTheNewest) {
    {
        // With no phones paired there is no default key and no selection, and any connection is
        // "your phone".
        const auto state = start();
        EXPECT_EQ(state->defaultOutboundPeerPubkey(), "");
        EXPECT_EQ(state->selectedPeer(), std::nullopt);
        EXPECT_EQ(state->selectedPhone(), std::nullopt);
        EXPECT_EQ(state->peerName("", "192.168.1.20:1"), "your phone");
    }
    pair({phone("key-old", 100), phone("key-new", 200)});
    const auto state = start();
    struct Case {
        const char* selected;
        const char* outbound;
    };
    // An empty choice or a key that is no longer paired falls back to the newest phone, key-new at
    // 200. The stored preference keeps the raw choice, which a later AppState reads back.
    const Case cases[] = {{"", "key-new"}, {"key-old", "key-old"}, {"key-gone", "key-new"}};
    for (const Case& c : cases) {
        state->choosePhone(c.selected);
        EXPECT_EQ(state->defaultOutboundPeerPubkey(), c.outbound) << c.selected;
        EXPECT_EQ(state->selectedPeer()->peer_pubkey, c.outbound);
        EXPECT_EQ(state->selectedPhone()->key, c.outbound);
        EXPECT_EQ(defaults_->string(Preferences::Keys::lastSelectedPeerPubkey), c.selected) << "stored as it is";
    }
    EXPECT_EQ(start()->lastSelectedPeerPubkey().value(), "key-gone");
}

TEST_F(AppStateTests, ForgettingRemovesThePhoneBeforeItsNoticeIsQueuedThenRestartsTheReceiver) {
    pair({phone("key-a", 200), phone("key-b", 100)});
    preferences_->setDisplayName("Work phone", "key-b");
    const auto state = start();
    std::vector<std::string> events;
    // Records how many phones the peer file holds at the moment each notice is queued.
    RecordedNotices notices([&] {
        events.push_back("notice queued, peer file holds " +
                         std::to_string(PeerStore(folders().support).loadBook().peers.size()));
    });
    state->setUnpairNotices(&notices);
    RecordedReceiver receiver([&] { events.push_back("restart, " + std::to_string(state->peers().value().size())); });
    state->setReceiver(&receiver);

    EXPECT_EQ(state->forget(state->peers().value()[1].peer_pubkey, true), std::nullopt);

    // The phone is already gone from the peer file when its notice is queued, and the receiver
    // restarts only after AppState's own list has been reloaded. The reverse order would show 2 in
    // either entry.
    EXPECT_EQ(events, (std::vector<std::string>{"notice queued, peer file holds 1", "restart, 1"}))
        << "the receive service restarts with the phones reloaded";
    ASSERT_EQ(notices.queued.size(), 1u);
    EXPECT_EQ(notices.queued[0].peer_pubkey, "key-b");
    EXPECT_EQ(keysOf(state->peers().value()), std::vector<std::string>{"key-a"});
    // Forgetting a phone also drops its display name and its entry in the share helper's list.
    EXPECT_FALSE(preferences_->displayNames().value().contains("key-b"));
    EXPECT_EQ(sharePeers().size(), 1u);

    EXPECT_EQ(state->forget(state->peers().value()[0].peer_pubkey, false), std::nullopt);
    EXPECT_EQ(notices.queued.size(), 1u) << "the phone was not to be told";
    EXPECT_TRUE(state->peers().value().empty());
    EXPECT_EQ(sharePeers(), json::array());
}

TEST_F(AppStateTests, AForgetWhoseRemovalFailsSaysWhyChangesNothingAndQueuesNoNotice) {
    pair({phone("key-a", 200)});
    preferences_->setDisplayName("Work phone", "key-a");
    const auto state = start();
    RecordedNotices notices;
    state->setUnpairNotices(&notices);
    RecordedReceiver receiver;
    state->setReceiver(&receiver);
    // The file is replaced with "[]", which the store cannot load. This makes the forget's removal
    // fail after the state has already loaded key-a.
    platform::SecureFile::writeAtomically(folders().support / "peer.json", toBytes("[]"));
    const std::string expected = "forget peer: " + storeError();

    // The error is the store's message after "forget peer: ". With the failure, no notice is
    // queued, the receiver does not restart, and the phone and its display name stay.
    EXPECT_EQ(state->forget(state->peers().value()[0].peer_pubkey, true), expected);

    EXPECT_TRUE(notices.queued.empty());
    EXPECT_EQ(receiver.restarts, 0);
    EXPECT_EQ(keysOf(state->peers().value()), std::vector<std::string>{"key-a"});
    EXPECT_EQ(preferences_->displayNames().value().at("key-a"), "Work phone");
}

FileLog sentEntry(const std::string& name) {
    // Each entry gets a fresh id and a fixed date, and its name becomes a path under /tmp for
    // tests to match.
    return FileLog{.id = platform::randomUuidString(),
                   .path = "/tmp/" + name,
                   .bytes = 1,
                   .date = Date(1718000000s),
                   .direction = FileLog::Direction::sent,
                   .peerName = "Pixel",
                   .peerPubkey = "key-a"};
}

TEST_F(AppStateTests, RecentFilesKeepTheNewestFiftyAndEntriesRecordedDuringTheLoadFirst) {
    const fs::path downloads = preferences_->saveFolder.value();
    fs::create_directories(downloads);
    // A file already in the save folder is what the load finds and brings into the list.
    platform::SecureFile::writeAtomically(downloads / "earlier.pdf", toBytes("x"));
    {
        const auto state = start();
        // Recorded before the loaded list reaches the main thread, yet it must come before the
        // loaded file once both are in.
        state->recordFile(sentEntry("during-load"));  // before the loaded list reaches the main thread
        ASSERT_TRUE(waitUntil([&] { return state->recentFiles().value().size() == 2; }));
        EXPECT_EQ(state->recentFiles().value()[0].path, "/tmp/during-load");
        EXPECT_EQ(state->recentFiles().value()[1].path, downloads / "earlier.pdf");

        // 50 more entries push the list past its limit of 50, so the oldest fall off: the newest,
        // /tmp/49, is first and /tmp/0 last.
        for (int i = 0; i < 50; ++i) state->recordFile(sentEntry(std::to_string(i)));
        ASSERT_TRUE(waitUntil([&] { return state->recentFiles().value().front().path == "/tmp/49"; }));
        ASSERT_EQ(state->recentFiles().value().size(), AppState::recentFilesLimit);
        EXPECT_EQ(state->recentFiles().value().back().path, "/tmp/0");
    }  // the state saves what it has not saved yet, and waits for its writes, when it goes

    const fs::path file = folders().recentFilesFile();
    const json saved = json::parse(asText(platform::SecureFile::readAll(file)));
    ASSERT_EQ(saved.size(), 50u);
    EXPECT_EQ(saved.front()["path"], "/tmp/49");
    EXPECT_EQ(saved.back()["path"], "/tmp/0");
    EXPECT_EQ(fernlatch::testing::modeOf(file), 0600);
    EXPECT_EQ(fernlatch::testing::modeOf(file.parent_path()), 0700);
}

// A burst of files reaches the list a few times a second, its last file always, and is saved once, when the
// files have stopped coming for a while: a crash loses at most the burst under way.
TEST_F(AppStateTests, ABurstOfRecordedFilesIsToldAFewTimesASecondAndSavedOnceItEnds) {
    // The manual clock lets the test place each recorded file and the pacing and save moments
    // exactly.
    fernlatch::testing::ManualClock clock;
    const auto state = start(clock);
    int published = 0;
    Subscription watch = state->recentFiles().subscribeToChanges([&](const auto&) { ++published; });
    // 400 entries 5 ms apart span 2 s of clock time, so at most one publish per spacing over that
    // span, plus one, may reach the subscriber.
    for (int i = 0; i < 400; ++i) {
        state->recordFile(sentEntry(std::to_string(i)));
        clock.advance(5ms);
    }
    EXPECT_LE(published, 1 + std::chrono::milliseconds(2s) / PacedNews::spacing);
    // One more spacing lets the last file through, so the list holds /tmp/399 down to /tmp/350,
    // the newest 50.
    clock.advance(PacedNews::spacing);
    const std::vector<FileLog>& recent = state->recentFiles().value();
    ASSERT_EQ(recent.size(), AppState::recentFilesLimit);
    EXPECT_EQ(recent.front().path, "/tmp/399");
    EXPECT_EQ(recent.back().path, "/tmp/350");
    EXPECT_FALSE(recent.front().id.empty());

    const fs::path file = folders().recentFilesFile();
    // The last file came 5 ms before the loop ended: the list is saved saveDelay after it.
    clock.advance(AppState::saveDelay - 5ms - PacedNews::spacing - 1ms);
    EXPECT_FALSE(fs::exists(file)) << "nothing is saved while the files come";
    clock.advance(1ms);
    // The save is due at saveDelay exactly, but the write itself is waited for because it finishes
    // off the main thread.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(file); }));
    const json saved = json::parse(asText(platform::SecureFile::readAll(file)));
    ASSERT_EQ(saved.size(), AppState::recentFilesLimit);
    EXPECT_EQ(saved.front()["path"], "/tmp/399");
}

// With nothing stored and nothing received yet, the list read in is not told again: the views would lay
// the list out anew for nothing.
TEST_F(AppStateTests, AnEmptyStoredListIsNotPublishedAgain) {
    const auto state = start();
    int published = 0;
    Subscription watch = state->recentFiles().subscribeToChanges([&](const std::vector<FileLog>&) { ++published; });
    // The empty list read from storage must not be published; only this entry should reach the
    // subscriber.
    state->recordFile(sentEntry("first"));  // saved on the list's queue after the load
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folders().recentFilesFile()); }));
    // Several rounds let any queued publication of the loaded list arrive before the count is
    // checked.
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(state->recentFiles().value().size(), 1u);
}

TEST_F(AppStateTests, TheSettingsSummaryOfAReport) {
    pair({phone("key-a", 2), phone("key-b", 1)});
    const auto state = start();
    // Two paired phones and the default preferences; customSaveFolder compares the save folder
    // with the default one.
    EXPECT_EQ(settingsSummary(*state), (std::map<std::string, std::string>{{"pairedDevices", "2"},
                                                                           {"askBeforeReceiving", "false"},
                                                                           {"copyReceivedText", "true"},
                                                                           {"notifyOnReceive", "true"},
                                                                           {"customSaveFolder", "false"}}));
    // A trailing separator on the default folder still counts as the default.
    preferences_->saveFolder = preferences_->defaultSaveFolder() / "";  // the same folder, spelt with a "/"
    EXPECT_EQ(settingsSummary(*state).at("customSaveFolder"), "false");
    preferences_->saveFolder = fs::path("/srv/phones");
    preferences_->askBeforeReceiving = true;
    EXPECT_EQ(settingsSummary(*state).at("customSaveFolder"), "true");
    EXPECT_EQ(settingsSummary(*state).at("askBeforeReceiving"), "true");
}

}  // namespace
}  // namespace fernlatch::menu
