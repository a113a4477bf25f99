// Clipboard text to a simulated phone on loopback.
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenuTests/ClipboardServiceTesting.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

using fernlatch::testing::SimulatedPhone;

class ClipboardServiceIntegrationTests : public ::testing::Test, protected testing::ClipboardServiceRig {
protected:
    // Sends `text` and waits for the outcome.
    std::optional<TextSendOutcome> send(const std::string& text, const PeerRecord& phone) {
        std::optional<TextSendOutcome> ended;
        service.send(text, phone, "Pixel", true, [&](TextSendOutcome outcome) { ended = outcome; });
        EXPECT_TRUE(waitUntil([&] { return ended.has_value(); })) << "no outcome";
        return ended;
    }
};

TEST_F(ClipboardServiceIntegrationTests, ATextOfOneHundredThousandCharactersReachesThePhoneAndTheHistory) {
    SimulatedPhone phone;
    phone.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "e\u0301";

    ASSERT_EQ(send(text, phone.peerRecord()), TextSendOutcome::sent);
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    const std::vector<TransportMessage> expected = {transport::Clipboard{text, "text/plain"}};
    EXPECT_EQ(phone.messages(), expected);
    ASSERT_EQ(history.clips().value().size(), 1U);
    const Clip& clip = history.clips().value().front();
    EXPECT_EQ(clip.text, text);
    EXPECT_EQ(clip.direction, Clip::Direction::outgoing);
    EXPECT_EQ(clip.peerName, "Pixel");
    EXPECT_EQ(clip.peerPubkey, phone.publicKeyBase64());
    EXPECT_TRUE(notifier.calls.empty());
}

// Whoever sent it, a phone that removed this computer is told to peer sync here, once: one notice, and the
// phone forgotten.
TEST_F(ClipboardServiceIntegrationTests, EachFailureEndsInItsOwnOutcomeAndKeepsNothing) {
    SimulatedPhone asleep(SimulatedPhone::Start::later);
    SimulatedPhone removed;
    removed.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::unpair));
    SimulatedPhone impostor;
    SimulatedPhone resetting;
    resetting.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::reset));
    PeerRecord otherKey = impostor.peerRecord();
    otherKey.peer_pubkey = asleep.publicKeyBase64();  // the address answers with a key the pairing did not store
    home.pair({asleep.peerRecord().withHostname("Tab"), removed.peerRecord().withHostname("Watch")});
    state->reloadPeers();

    const std::vector<std::pair<PeerRecord, TextSendOutcome>> cases{
        {asleep.peerRecord(), TextSendOutcome::unreached},
        {removed.peerRecord().withHostname("Watch"), TextSendOutcome::removed},
        {otherKey, TextSendOutcome::differentKey},
        {resetting.peerRecord(), TextSendOutcome::stoppedAnswering},
    };
    for (const auto& [phone, expected] : cases) EXPECT_EQ(send("hello", phone), expected) << phone.peer_hostname;
    EXPECT_TRUE(history.clips().value().empty());
    EXPECT_EQ(notifier.calls,
              std::vector<std::string>{"message Watch removed this computer | Pair it again to send to it."});
    ASSERT_EQ(state->peers().value().size(), 1U);
    EXPECT_EQ(state->peers().value().front().peer_hostname, "Tab");
    EXPECT_TRUE(impostor.messages().empty());
}

}  // namespace
}  // namespace fernlatch::menu
