// The clipboard key sending to a simulated phone on loopback: the notices of a send, a failure with its
// retry, and a phone that removed this computer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FernLatchMenu/Services/ClipboardHotkey.h"
#include "FernLatchMenuTests/ClipboardHotkeyTesting.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch::menu {
namespace {

using namespace testing;
using fernlatch::testing::SimulatedPhone;

TEST(ClipboardHotkeyIntegrationTests, WithoutTheSelectionTheClipboardIsSentAsItIsWithOnlyItsOwnNotice) {
    SimulatedPhone phone;
    phone.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    HotkeyRig rig;
    rig.pair({phone.peerRecord()});
    // The display name is keyed by the phone's public key and shows up in the sent notice.
    rig.home.preferences->setDisplayName("Work phone", phone.publicKeyBase64());
    // With followsSelection false, the hotkey sends the text already held on the clipboard and
    // ignores the selection.
    rig.scripted.followsSelection = false;
    rig.scripted.holdText("copied earlier");
    rig.scripted.select("selected later, out of reach");

    rig.hotkey->press();
    // Waits until the notifier has recorded this many calls.
    ASSERT_TRUE(rig.waitForCalls(1));
    EXPECT_EQ(rig.notifier.calls, (std::vector<std::string>{"message Sent to Work phone | preview of copied earlier"}));
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    const std::vector<TransportMessage> expected = {transport::Clipboard{"copied earlier", "text/plain"}};
    EXPECT_EQ(phone.messages(), expected);
    EXPECT_TRUE(rig.scripted.writes.empty()) << "the clipboard is left as it is";
}

TEST(ClipboardHotkeyIntegrationTests, AnUnreachablePhoneGetsTheFailureNoticeWhoseRetrySendsTheSameText) {
    // Start::later means the phone is not listening when the key is pressed, so the send fails and
    // the notifier stores a retry callback.
    SimulatedPhone phone(SimulatedPhone::Start::later);
    phone.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    HotkeyRig rig;
    rig.pair({phone.peerRecord()});
    rig.scripted.holdText("hello");

    rig.hotkey->press();
    ASSERT_TRUE(rig.waitForCalls(1));
    EXPECT_EQ(rig.notifier.calls, (std::vector<std::string>{"sendFailed simulated-phone with retry"}));

    // Renamed meanwhile: the retry names the phone anew.
    rig.home.preferences->setDisplayName("Pixel", phone.publicKeyBase64());
    // The clipboard changes before the retry, yet the retry resends the original "hello" while
    // using the name set since.
    rig.scripted.holdText("changed since");
    phone.start();
    rig.notifier.retries.front()();
    ASSERT_TRUE(rig.waitForCalls(2));
    EXPECT_EQ(rig.notifier.calls.back(), "message Sent to Pixel | preview of hello");
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    const std::vector<TransportMessage> expected = {transport::Clipboard{"hello", "text/plain"}};
    EXPECT_EQ(phone.messages(), expected);
}

TEST(ClipboardHotkeyIntegrationTests, APhoneThatRemovedThisComputerIsReportedByPeerSyncAlone) {
    SimulatedPhone phone;
    // The phone answers with unpair. Only the removal notice is expected, and the stored peer list
    // ends up empty.
    phone.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::unpair));
    HotkeyRig rig;
    rig.pair({phone.peerRecord()});
    rig.scripted.holdText("hello");

    rig.hotkey->press();
    ASSERT_TRUE(rig.waitForCalls(1));
    EXPECT_EQ(
        rig.notifier.calls,
        (std::vector<std::string>{"message simulated-phone removed this computer | Pair it again to send to it."}));
    EXPECT_TRUE(rig.state->peers().value().empty());
}

}  // namespace
}  // namespace fernlatch::menu
