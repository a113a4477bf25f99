// The popover model's text sends to a simulated phone on loopback: what the compose box shows for each
// outcome, what enters the history, and a phone that answers that it removed this computer.
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FernLatchMenu/Services/PopoverModel.h"
#include "FernLatchMenuTests/PopoverTesting.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

using fernlatch::testing::SimulatedPhone;
using Status = PopoverModel::ComposeStatus;

// Sends `text` to the only paired phone and waits for the outcome.
Status sendAndWait(PopoverModel& model, const std::string& text, bool recordInHistory) {
    model.sendText(text, recordInHistory);
    EXPECT_EQ(model.composeStatus.value(), Status::sending());
    EXPECT_TRUE(waitUntil([&] { return model.composeStatus.value().kind != Status::Case::sending; }));
    return model.composeStatus.value();
}

TEST(PopoverModelIntegrationTests, ATextReachesThePhoneAndOnlyTheComposeBoxsSendEntersTheHistory) {
    SimulatedPhone phone;
    phone.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    testing::PopoverFixture popover({phone.pairedAs("Pixel")});
    popover.home.preferences->setDisplayName("Work phone", phone.publicKeyBase64());
    auto model = popover.makeModel();
    popover.pasteboard.holdText("hello");
    model->refreshCompose();
    ASSERT_EQ(model->composeText.value(), "hello");

    EXPECT_EQ(sendAndWait(*model, "hello", true), Status::sent("Work phone"));
    EXPECT_EQ(model->composeText.value(), "") << "a sent text does not wait beside \"Sent\"";
    ASSERT_EQ(popover.history.clips().value().size(), 1U);
    EXPECT_EQ(popover.history.clips().value().front().text, "hello");
    model->refreshCompose();  // the Clips tab shown again, the text still on the clipboard
    EXPECT_EQ(model->composeText.value(), "") << "a sent text is not offered again";
    EXPECT_EQ(model->composeStatus.value(), Status::sent("Work phone"));

    // "Send anyway": the password goes out as it is and is kept nowhere.
    EXPECT_EQ(sendAndWait(*model, "hunter2", false), Status::sent("Work phone"));
    ASSERT_TRUE(phone.waitForFinishedConnections(2));
    const std::vector<TransportMessage> expected = {transport::Clipboard{"hello", "text/plain"},
                                                    transport::Clipboard{"hunter2", "text/plain"}};
    EXPECT_EQ(phone.messages(), expected);
    EXPECT_EQ(popover.history.clips().value().size(), 1U);

    // A text edited while its send ran stays: what is in the box now was not sent.
    model->composeText = "first";
    model->sendText("first", true);
    model->composeText = "first, then more";
    ASSERT_TRUE(waitUntil([&] { return model->composeStatus.value().kind != Status::Case::sending; }));
    EXPECT_EQ(model->composeStatus.value(), Status::sent("Work phone"));
    EXPECT_EQ(model->composeText.value(), "first, then more");
}

TEST(PopoverModelIntegrationTests, APhoneThatIsNotListeningIsReportedAsOutOfReach) {
    SimulatedPhone asleep(SimulatedPhone::Start::later);
    testing::PopoverFixture popover({asleep.pairedAs("Pixel")});
    auto model = popover.makeModel();

    for (const bool recordInHistory : {true, false}) {
        EXPECT_EQ(sendAndWait(*model, "hello", recordInHistory),
                  Status::failed("Couldn't reach Pixel. Check that it's on the same Wi-Fi."));
    }
    EXPECT_TRUE(popover.history.clips().value().empty());
    EXPECT_EQ(popover.state->peers().value().size(), 1U);
}

TEST(PopoverModelIntegrationTests, APhoneThatRemovedThisComputerIsForgottenHere) {
    SimulatedPhone removed;
    removed.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::unpair));
    SimulatedPhone other;
    testing::PopoverFixture popover({other.pairedAs("Tablet"), removed.pairedAs("Pixel")});
    popover.state->choosePhone(removed.publicKeyBase64());
    auto model = popover.makeModel();

    EXPECT_EQ(sendAndWait(*model, "hello", true),
              Status::failed("Pixel removed this computer. Pair it again to send to it."));
    EXPECT_TRUE(popover.history.clips().value().empty());
    const auto stored = popover.state->store().loadBook().peers;
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].peer_hostname, "Tablet");
    ASSERT_EQ(popover.state->peers().value().size(), 1U);
    EXPECT_EQ(popover.notifier.calls,
              std::vector<std::string>{"message Pixel removed this computer | Pair it again to send to it."});
}

TEST(PopoverModelIntegrationTests, AnotherKeyAnsweringForThePhoneIsNotShownAsANetworkProblem) {
    SimulatedPhone impostor;
    SimulatedPhone paired(SimulatedPhone::Start::later);
    PeerRecord record = impostor.pairedAs("Pixel");
    record.peer_pubkey = paired.publicKeyBase64();  // the address answers with a key the pairing did not store
    testing::PopoverFixture popover({record});
    auto model = popover.makeModel();

    EXPECT_EQ(sendAndWait(*model, "hello", false),
              Status::failed("Pixel answered with a different key. Pair it again to send to it."));
    EXPECT_TRUE(impostor.messages().empty());
}

}  // namespace
}  // namespace fernlatch::menu
