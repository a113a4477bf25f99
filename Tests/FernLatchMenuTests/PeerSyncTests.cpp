/*
 * Unit tests of PeerSync against a home paired with two phones, key-a and key-b, with the sync
 * built without a clock. They check how names for this computer and for phones are cleaned and
 * stored, which send errors the sync reports itself, how incoming unpair and name messages are
 * handled, and which stored notices a flush drops, keeps or refuses to queue. Each test reads its
 * results back through the app state, the preferences and defaults, the shared peers.json and the
 * recording notifier.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "Platform/SecureFile.h"
#include "Support/LogCapture.h"

namespace fernlatch::menu {
namespace {

using nlohmann::json;
using testing::phone;

// Concatenates piece the given number of times; zero or a negative count gives an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

class PeerSyncTests : public ::testing::Test {
protected:
    // The phones are paired before the state is made, and the sync is set as the state's
    // unpair-notice handler so that forgetting a phone goes through it.
    PeerSyncTests() {
        home_.pair({phone("key-a", 200, "Pixel"), phone("key-b", 100, "Galaxy")});
        state_ = home_.makeState();
        sync_ = std::make_unique<PeerSync>(*state_, notifier_);
        state_->setUnpairNotices(sync_.get());
    }

    std::vector<std::string> pairedKeys() const {
        std::vector<std::string> keys;
        for (const PeerRecord& record : state_->peers().value()) keys.push_back(record.peer_pubkey);
        return keys;
    }

    std::vector<std::string> pendingKeys() const {
        std::vector<std::string> keys;
        for (const auto& [key, data] : home_.preferences->pendingUnpairs()) keys.push_back(key);
        return keys;
    }

    // Reads back the peers.json file kept in the app group folder; in the tests below entry 1 is
    // the Galaxy phone, key-b.
    json sharePeers() const {
        return json::parse(asText(platform::SecureFile::readAll(*home_.folders().appGroup / "peers.json")));
    }

    PeerRecord paired(const std::string& key) const { return *state_->peerWithKey(key); }
    // Dereferences the find result without a check, so the key must be among the shown phones.
    Phone shown(const std::string& key) const { return *std::ranges::find(state_->phones().value(), key, &Phone::key); }

    testing::MenuHome home_;
    std::unique_ptr<AppState> state_;
    testing::RecordingNotifier notifier_;
    std::unique_ptr<PeerSync> sync_;
};

TEST_F(PeerSyncTests, RenamingThisComputerStoresTheCleanedNameUnlessItIsEmpty) {
    // Runs of spaces and tabs collapse to one space and the ends are trimmed: " \t Studio \t\t
    // desk " becomes "Studio desk", in both the preference and the defaults.
    sync_->renameSelf(" \t Studio \t\t desk ");
    EXPECT_EQ(home_.preferences->deviceName.value(), "Studio desk");
    EXPECT_EQ(home_.defaults->string(Preferences::Keys::deviceName), "Studio desk");

    // A name that is only whitespace cleans to empty and leaves the stored name as it was.
    sync_->renameSelf(" \t\n ");
    EXPECT_EQ(home_.defaults->string(Preferences::Keys::deviceName), "Studio desk");

    // A 50-character name is cut to its first 40 characters.
    sync_->renameSelf(repeated("m", 50));
    EXPECT_EQ(home_.defaults->string(Preferences::Keys::deviceName), repeated("m", 40));
}

TEST_F(PeerSyncTests, RenamingAPhoneReachesTheViewsAndTheShareHelperAndItsHostNameRemovesTheName) {
    int changes = 0;
    // Counts change notifications to show that each rename publishes exactly one.
    const Subscription watch = state_->objectWillChange.subscribe([&] { ++changes; });

    sync_->renamePeer(shown("key-b"), "  Work phone ");
    EXPECT_EQ(state_->displayName(paired("key-b")), "Work phone");
    EXPECT_EQ(sharePeers()[1]["hostname"], "Work phone");
    EXPECT_EQ(changes, 1);

    // Renaming back to the phone's own hostname removes its display-name entry instead of storing
    // a copy.
    sync_->renamePeer(shown("key-b"), "Galaxy");
    EXPECT_EQ(home_.preferences->displayNames().value(), Preferences::StringMap());
    EXPECT_EQ(sharePeers()[1]["hostname"], "Galaxy");
    EXPECT_EQ(changes, 2);
}

TEST_F(PeerSyncTests, ADeclineOrARemovalByThePhoneIsToldAndOtherErrorsAreLeftToTheCaller) {
    home_.preferences->setDisplayName("Work phone", "key-b");

    // Network and unauthorized-peer errors return false and notify nothing, leaving the report to
    // the caller.
    EXPECT_FALSE(sync_->noteSendError(SendError::network("Connection refused"), paired("key-b")));
    EXPECT_FALSE(sync_->noteSendError(SendError::unauthorizedPeer(), paired("key-b")));
    EXPECT_TRUE(notifier_.calls.empty());

    // A decline is reported using the display name but keeps the pairing.
    EXPECT_TRUE(sync_->noteSendError(SendError::declined(), paired("key-b")));
    EXPECT_EQ(pairedKeys(), (std::vector<std::string>{"key-a", "key-b"}));

    EXPECT_TRUE(sync_->noteSendError(SendError::peerRemoved(), paired("key-b")));
    EXPECT_EQ(notifier_.calls, (std::vector<std::string>{"message Work phone declined | The file wasn't sent.",
                                                         "message Work phone removed this computer | Pair it again to "
                                                         "send to it."}));
    // Forgotten here without a notice back: the phone ended the pairing itself.
    EXPECT_EQ(pairedKeys(), std::vector<std::string>{"key-a"});
    // The display name goes with the pairing.
    EXPECT_TRUE(pendingKeys().empty());
    EXPECT_EQ(home_.preferences->displayNames().value(), Preferences::StringMap());
}

TEST_F(PeerSyncTests, AnUnpairFromAPhoneForgetsItWithoutANoticeBack) {
    fernlatch::testing::LogCapture log;
    // An unknown key logs the same line as a known one; neither queues a notice nor starts a pass.
    sync_->handle(UnpairOutcome{"key-a"});
    sync_->handle(UnpairOutcome{"key-unknown"});

    EXPECT_EQ(pairedKeys(), std::vector<std::string>{"key-b"});
    EXPECT_TRUE(pendingKeys().empty());
    EXPECT_FALSE(sync_->flushing());
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"a phone removed this computer", "a phone removed this computer"}));
}

TEST_F(PeerSyncTests, NameMessagesAreOnlyLoggedAndOnlyPeerSyncsOutcomesFlush) {
    // The obsolete key works as a marker here: it disappears only when a flush runs.
    home_.defaults->setString(PeerSync::obsoletePendingNamesKey, "old");
    fernlatch::testing::LogCapture log;

    // File, clipboard and decline outcomes do not flush.
    sync_->handle(FileOutcome{});
    sync_->handle(ClipboardOutcome{"text", "key-a"});
    sync_->handle(DeclinedOutcome{"a.jpg"});
    EXPECT_TRUE(home_.defaults->contains(PeerSync::obsoletePendingNamesKey));  // no flush

    // A SetName message does flush, dropping the obsolete key, even though the name itself is only
    // logged.
    sync_->handle(SetNameOutcome{"Pixel 9", "key-a"});
    EXPECT_FALSE(home_.defaults->contains(PeerSync::obsoletePendingNamesKey));
    sync_->handle(NameUpdateOutcome{"Pixel 9", "key-a"});

    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ignoring a name message", "ignoring a name message"}));
    EXPECT_EQ(state_->displayName(paired("key-a")), "Pixel");
    EXPECT_EQ(home_.preferences->displayNames().value(), Preferences::StringMap());
}

TEST_F(PeerSyncTests, AFlushWithNothingWaitingStartsNoPassButDropsTheObsoleteNames) {
    home_.defaults->setString(PeerSync::obsoletePendingNamesKey, "old");
    sync_->flush();
    EXPECT_FALSE(sync_->flushing());
    EXPECT_FALSE(home_.defaults->contains(PeerSync::obsoletePendingNamesKey));
}

TEST_F(PeerSyncTests, NoticesThatCannotBeReadAreDroppedWithoutASend) {
    // One value is not JSON and the other is JSON with a numeric peer_pubkey; a flush discards
    // both without starting a pass.
    home_.defaults->setBytesMap(Preferences::Keys::pendingUnpairs,
                                {{"key-x", toBytes("not json")}, {"key-y", toBytes(R"({"peer_pubkey": 1})")}});
    sync_->flush();
    EXPECT_FALSE(sync_->flushing());
    EXPECT_TRUE(pendingKeys().empty());
}

TEST_F(PeerSyncTests, WithoutTheStaticKeyEveryNoticeWaits) {
    // Overwriting the key file with five bytes leaves no usable static key, so a flush starts no
    // pass and the stored notices stay exactly as written.
    platform::SecureFile::writeAtomically(state_->keyVault().filePath(), toBytes("short"));
    const Preferences::BytesMap waiting = {{"key-x", toBytes(phone("key-x", 1).toJson().dump())}};
    home_.defaults->setBytesMap(Preferences::Keys::pendingUnpairs, waiting);

    sync_->flush();
    EXPECT_FALSE(sync_->flushing());
    EXPECT_EQ(home_.preferences->pendingUnpairs(), waiting);
}

TEST_F(PeerSyncTests, ARecordThatIsNotUtf8IsNotQueued) {
    PeerRecord broken = phone("key-c", 1);
    // Invalid UTF-8 bytes in the hostname make queueUnpair store nothing.
    broken.peer_hostname = "\xff\xfe";
    sync_->queueUnpair(broken);
    EXPECT_TRUE(pendingKeys().empty());
}

}  // namespace
}  // namespace fernlatch::menu
