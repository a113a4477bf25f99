// The program's clipboard in a Wayland session (sway, headless), the program in the tray without the
// focus and wl-copy and wl-paste as the other programs: the clipboard key sends what was copied last, a
// phone's text is what the others paste, and the notice says "On your clipboard" only when it is.
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/QtPasteboard.h"
#include "FernLatchMenuTests/ClipboardHotkeyTesting.h"
#include "Support/SwaySession.h"
#include "SupportCore/SimulatedPhone.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::SimulatedPhone;
using fernlatch::testing::SwaySession;

class WaylandClipboardUiTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sway_.started()) {
            GTEST_SKIP() << sway_.whyNot();
        }
        rig_ = std::make_unique<testing::HotkeyRigOver<QtPasteboard>>();
        ASSERT_EQ(rig_->clipboard.backend(), QtPasteboard::Backend::dataControl);
        ASSERT_EQ(QGuiApplication::focusWindow(), nullptr) << "no window of the program has the focus";
    }

    void copyElsewhere(const std::string& text) { sway_.run({"wl-copy"}, false, text); }

    // Waits until the clipboard service has seen the clipboard hold `text`.
    bool seen(const std::string& text) {
        return QTest::qWaitFor([&] { return rig_->service.clipboardText.value() == std::optional(text); }, 20000);
    }

    SwaySession sway_;
    std::unique_ptr<testing::HotkeyRigOver<QtPasteboard>> rig_;
};

TEST_F(WaylandClipboardUiTests, TheKeySendsWhatAnotherProgramCopiedLast) {
    SimulatedPhone phone;
    phone.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
    rig_->pair({phone.peerRecord()});
    rig_->home.preferences->setDisplayName("Pixel", phone.publicKeyBase64());
    copyElsewhere("stale text");
    ASSERT_TRUE(seen("stale text"));
    copyElsewhere("fresh text");

    rig_->hotkey->press();
    ASSERT_TRUE(rig_->waitForCalls(1));
    EXPECT_EQ(rig_->notifier.calls, std::vector<std::string>{"message Sent to Pixel | preview of fresh text"});
    ASSERT_TRUE(phone.waitForFinishedConnections(1));
    const std::vector<TransportMessage> expected = {transport::Clipboard{"fresh text", "text/plain"}};
    EXPECT_EQ(phone.messages(), expected);
}

TEST_F(WaylandClipboardUiTests, APhonesTextIsWhatAnotherProgramPastesAndOnlyThenSaidToBeThere) {
    copyElsewhere("copied before");
    ASSERT_TRUE(seen("copied before"));
    std::optional<std::string> heldWhenTold;
    rig_->service.onIncoming = [&](const Clip&, bool) { heldWhenTold = rig_->service.clipboardText.value(); };

    rig_->service.receive("from the phone", "Pixel", std::nullopt);
    ASSERT_TRUE(rig_->waitForCalls(1));
    EXPECT_EQ(rig_->notifier.calls, std::vector<std::string>{"text Pixel copied from the phone"});
    EXPECT_EQ(heldWhenTold, "from the phone") << "the clipboard's value is set before anyone is told";
    EXPECT_EQ(sway_.run({"wl-paste", "--no-newline"}), "from the phone");

    // A desktop that went away takes nothing: the text is kept in Clips and said to be there.
    sway_.stop();
    rig_->service.receive("after the desktop left", "Pixel", std::nullopt);
    ASSERT_TRUE(rig_->waitForCalls(2));
    EXPECT_EQ(rig_->notifier.calls.back(), "text Pixel kept after the desktop left");
    EXPECT_NE(rig_->service.clipboardText.value(), "after the desktop left");
    EXPECT_EQ(rig_->history.clips.value().front().text, "after the desktop left");
}

}  // namespace
}  // namespace fernlatch::menu
