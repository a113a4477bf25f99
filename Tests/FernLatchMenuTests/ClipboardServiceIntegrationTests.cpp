// Clipboard text to a simulated phone on loopback.
#include <QTest>
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "FernLatchCore/SendError.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::SimulatedPhone;

class ClipboardServiceIntegrationTests : public ::testing::Test {
protected:
    ClipboardServiceIntegrationTests()
        : state_(home_.makeState()), history_(home_.folders().clipsFile()),
          service_(history_, *home_.preferences, notifier_, pasteboard_, state_->identity()) {}

    // Sends `text` and waits for the outcome: null when it was sent.
    std::exception_ptr send(const std::string& text, const PeerRecord& phone) {
        std::exception_ptr error;
        bool sent = false;
        service_.send(
            text, phone, "Pixel", [&] { sent = true; }, [&](std::exception_ptr failure) { error = failure; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return error || sent; }, 10000)) << "no outcome";
        return error;
    }

    testing::MenuHome home_;
    std::unique_ptr<AppState> state_;
    ClipHistory history_;
    testing::RecordingNotifier notifier_;
    testing::RecordingPasteboard pasteboard_;
    ClipboardService service_;
};

TEST_F(ClipboardServiceIntegrationTests, ATextOfOneHundredThousandCharactersReachesThePhoneAndTheHistory) {
    SimulatedPhone phone;
    phone.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "e\u0301";

    ASSERT_FALSE(send(text, phone.peerRecord()));
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    const std::vector<TransportMessage> expected = {transport::Clipboard{text, "text/plain"}};
    EXPECT_EQ(phone.messages(), expected);
    ASSERT_EQ(history_.clips.value().size(), 1U);
    const Clip& clip = history_.clips.value().front();
    EXPECT_EQ(clip.text, text);
    EXPECT_EQ(clip.direction, Clip::Direction::outgoing);
    EXPECT_EQ(clip.peerName, "Pixel");
    EXPECT_EQ(clip.peerPubkey, phone.publicKeyBase64());
    EXPECT_TRUE(notifier_.calls.empty());
}

TEST_F(ClipboardServiceIntegrationTests, AFailedSendReportsTheCoresErrorAndKeepsNothing) {
    SimulatedPhone asleep(SimulatedPhone::Start::later);
    SimulatedPhone removed;
    removed.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::unpair));

    const std::vector<std::pair<SimulatedPhone*, SendErrorCase>> cases = {{&asleep, SendErrorCase::network},
                                                                          {&removed, SendErrorCase::peerRemoved}};
    for (const auto& [phone, expected] : cases) {
        try {
            std::rethrow_exception(send("hello", phone->peerRecord()));
        } catch (const SendError& error) {
            EXPECT_EQ(error.errorCase(), expected) << error.what();
        }
    }
    EXPECT_TRUE(history_.clips.value().empty());
}

}  // namespace
}  // namespace fernlatch::menu
