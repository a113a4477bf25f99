// Unpair notices to simulated phones on loopback: delivered at once, kept while a phone cannot be reached,
// and passes that follow one another.
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "Support/LogCapture.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportQt/ManualClock.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

using fernlatch::testing::SimulatedPhone;

// Keeps only the log lines that report a notice left waiting, so each failed delivery shows up as
// one entry and other logging does not change the counts.
std::vector<std::string> pendingLines(const fernlatch::testing::LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.lines()) {
        if (line.starts_with("Unpair pending: ")) lines.push_back(line);
    }
    return lines;
}

// Wires a real PeerSync to phones on loopback with a manual clock, so retry timers fire only when
// a test advances the clock.
class PeerSyncIntegrationTests : public ::testing::Test {
protected:
    // Order matters: the peers are paired before the state is made, and the sync is built on that
    // state before being set as its unpair-notice handler, so later forget calls reach this sync.
    void start(std::vector<PeerRecord> phones) {
        home_.pair(std::move(phones));
        state_ = home_.makeState();
        sync_ = std::make_unique<PeerSync>(*state_, notifier_, clock_);
        state_->setUnpairNotices(sync_.get());
    }

    std::vector<std::string> pendingKeys() const {
        std::vector<std::string> keys;
        for (const auto& [key, data] : home_.preferences->pendingUnpairs()) keys.push_back(key);
        return keys;
    }

    // Passes run asynchronously; this polls until flushing() turns false and fails the test if
    // waitUntil gives up.
    void waitForPassesToEnd() const {
        ASSERT_TRUE(waitUntil([this] { return !sync_->flushing(); })) << "the pass did not end";
    }

    // Counts only Unpair messages, ignoring any other messages the phone recorded.
    static std::size_t unpairsReceived(const SimulatedPhone& phone) {
        std::size_t count = 0;
        for (const TransportMessage& message : phone.messages()) {
            if (std::holds_alternative<transport::Unpair>(message)) ++count;
        }
        return count;
    }

    testing::MenuHome home_;
    std::unique_ptr<AppState> state_;
    testing::RecordingNotifier notifier_;
    fernlatch::testing::ManualClock clock_;
    std::unique_ptr<PeerSync> sync_;
};

TEST_F(PeerSyncIntegrationTests, ForgettingAReachablePhoneDeliversUnpair) {
    SimulatedPhone phone;
    phone.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    start({phone.peerRecord().withHostname("Pixel")});

    // Forgetting with true returns nullopt and starts a pass at once, which is why flushing() is
    // already true on the next line.
    EXPECT_EQ(state_->forget(state_->peers().value().front().peer_pubkey, true), std::nullopt);
    EXPECT_TRUE(sync_->flushing());
    waitForPassesToEnd();

    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    EXPECT_EQ(phone.messages(), std::vector<TransportMessage>{transport::Unpair{}});
    EXPECT_TRUE(pendingKeys().empty());
    EXPECT_TRUE(state_->peers().value().empty());
    EXPECT_TRUE(notifier_.calls.empty());
}

TEST_F(PeerSyncIntegrationTests, AnUnreachablePhoneKeepsItsNoticeUntilAFlushFindsItListening) {
    // The phone is not listening yet, so the first pass meets a refused connection.
    SimulatedPhone phone(SimulatedPhone::Start::later);
    phone.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    start({phone.peerRecord().withHostname("Pixel")});
    fernlatch::testing::LogCapture log;

    EXPECT_EQ(state_->forget(state_->peers().value().front().peer_pubkey, true), std::nullopt);
    waitForPassesToEnd();
    EXPECT_EQ(pendingLines(log), std::vector<std::string>{"Unpair pending: network: Connection refused"});
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{phone.publicKeyBase64()});
    // The phone leaves the paired list at once, even though its notice is still waiting.
    EXPECT_TRUE(state_->peers().value().empty());

    phone.start();
    sync_->flush();
    waitForPassesToEnd();
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    EXPECT_EQ(unpairsReceived(phone), 1U);
    EXPECT_TRUE(pendingKeys().empty());
    // Still one line: the successful second pass logs no new pending entry.
    EXPECT_EQ(pendingLines(log).size(), 1U);
    EXPECT_TRUE(notifier_.calls.empty());
}

TEST_F(PeerSyncIntegrationTests, WaitingNoticesAreTriedAgainOnATimerThatBacksOffUntilThePhoneHearsThem) {
    using std::chrono::milliseconds;
    SimulatedPhone phone(SimulatedPhone::Start::later);
    phone.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    start({phone.peerRecord().withHostname("Pixel")});
    fernlatch::testing::LogCapture log;
    EXPECT_EQ(state_->forget(state_->peers().value().front().peer_pubkey, true), std::nullopt);
    waitForPassesToEnd();
    ASSERT_EQ(pendingLines(log).size(), 1U);

    // Each wait is twice the one before, up to the longest.
    std::vector<milliseconds> waits;
    // The wait doubles and is capped at maxRetry; for instance, a first wait of 1 s with a 30 s
    // cap would give 1, 2, 4, 8, 16, 30, 30 s, and the check below requires the cap to be reached
    // within these seven.
    for (milliseconds wait = PeerSync::firstRetry; waits.size() < 7; wait = std::min(2 * wait, PeerSync::maxRetry)) {
        waits.push_back(wait);
    }
    EXPECT_EQ(waits.back(), PeerSync::maxRetry);
    for (std::size_t attempt = 0; attempt < waits.size(); ++attempt) {
        SCOPED_TRACE(attempt);
        // One millisecond short of the wait must not start a pass and the last millisecond must,
        // pinning the timer to the exact wait.
        clock_.advance(waits[attempt] - milliseconds(1));
        EXPECT_FALSE(sync_->flushing());
        clock_.advance(milliseconds(1));
        EXPECT_TRUE(sync_->flushing());
        waitForPassesToEnd();
        // The forget pass logged one line and each failed retry adds one more, so after attempt n
        // there are n + 2.
        EXPECT_EQ(pendingLines(log).size(), attempt + 2);
    }

    // The phone is back: the next tick delivers, and with nothing left no timer follows.
    phone.start();
    // Advancing by maxRetry reaches the next tick wherever the backoff stands, since no wait is
    // longer.
    clock_.advance(PeerSync::maxRetry);
    waitForPassesToEnd();
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    EXPECT_EQ(unpairsReceived(phone), 1U);
    EXPECT_TRUE(pendingKeys().empty());
    // An hour later there is no pass and no new connection: once nothing is pending, no timer is
    // set.
    clock_.advance(std::chrono::hours(1));
    EXPECT_FALSE(sync_->flushing());
    EXPECT_EQ(phone.acceptedConnections(), 1U);
    EXPECT_TRUE(notifier_.calls.empty());
}

TEST_F(PeerSyncIntegrationTests, APhoneThatRemovedThisComputerAlreadyIsTakenOffTheList) {
    SimulatedPhone phone;
    // The phone answers with its own Unpair; the notice still counts as delivered and leaves the
    // list.
    phone.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::unpair));
    start({phone.peerRecord().withHostname("Pixel")});

    EXPECT_EQ(state_->forget(state_->peers().value().front().peer_pubkey, true), std::nullopt);
    waitForPassesToEnd();
    EXPECT_EQ(unpairsReceived(phone), 1U);
    EXPECT_TRUE(pendingKeys().empty());
}

TEST_F(PeerSyncIntegrationTests, FlushesDuringAPassMakeExactlyOneMoreAndNoticesQueuedMeanwhileSurvive) {
    SimulatedPhone first;
    SimulatedPhone second;
    SimulatedPhone impostor;  // answers for a key it does not hold: its notice never goes through
    for (SimulatedPhone* phone : {&first, &second, &impostor}) {
        phone->setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    }
    PeerRecord stuck = impostor.peerRecord().withHostname("Old phone");
    // The record now names a key the impostor does not hold, so its connection is accepted but
    // fails the key check and the notice stays.
    stuck.peer_pubkey = std::string(43, 'A') + "=";
    // Only the second phone is paired; the notices for the first phone and the impostor are
    // written straight into the defaults below.
    start({second.peerRecord().withHostname("Second")});
    fernlatch::testing::LogCapture log;

    // The first pass: the notices to the first phone and to the impostor.
    home_.defaults->setBytesMap(
        Preferences::Keys::pendingUnpairs,
        {{stuck.peer_pubkey, toBytes(stuck.toJson().dump())},
         {first.publicKeyBase64(), toBytes(first.peerRecord().withHostname("First").toJson().dump())}});
    sync_->flush();
    ASSERT_TRUE(sync_->flushing());
    // Queued while that pass runs; its delivery to the first phone must not write this one away.
    EXPECT_EQ(state_->forget(second.publicKeyBase64(), true), std::nullopt);
    // Three flushes made while a pass runs collapse into one follow-up pass, which the impostor's
    // two accepted connections show.
    sync_->flush();
    sync_->flush();
    sync_->flush();
    waitForPassesToEnd();

    EXPECT_EQ(impostor.acceptedConnections(), 2U);  // two passes, not five
    EXPECT_EQ(unpairsReceived(first), 1U);
    EXPECT_EQ(unpairsReceived(second), 1U);
    // Only the impostor's notice remains, and each of the two passes logged its mismatch once.
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{stuck.peer_pubkey});
    EXPECT_EQ(pendingLines(log), std::vector<std::string>(2, "Unpair pending: remote pubkey \u2260 paired peer"));
}

TEST_F(PeerSyncIntegrationTests, AnAnsweredNoticeLeavesTheListAndAnAnswerForAnotherPhoneKeepsIt) {
    SimulatedPhone phone(SimulatedPhone::Start::later);
    start({phone.peerRecord().withHostname("Pixel")});
    EXPECT_EQ(state_->forget(state_->peers().value().front().peer_pubkey, true), std::nullopt);
    waitForPassesToEnd();

    // A reply naming another key leaves this phone's notice waiting.
    sync_->handle(UnpairRepliedOutcome{"key-other"});
    waitForPassesToEnd();
    EXPECT_EQ(pendingKeys(), std::vector<std::string>{phone.publicKeyBase64()});

    // The phone came by while its notice waited, and the receive service answered it with Unpair.
    sync_->handle(UnpairRepliedOutcome{phone.publicKeyBase64()});
    // Handling the reply for the waiting key removes its notice directly, without starting a pass.
    EXPECT_FALSE(sync_->flushing());
    EXPECT_TRUE(pendingKeys().empty());
}

}  // namespace
}  // namespace fernlatch::menu
