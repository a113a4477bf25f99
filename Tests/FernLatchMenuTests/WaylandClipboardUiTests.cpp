// The program's clipboard in a Wayland session (sway, headless), the program in the tray without the focus
// and wl-copy, wl-paste and a program that owns the clipboard as real ones do (ClipboardOwner) as the other
// programs: the clipboard key sends the text selected or copied last and never puts an older selection
// over a newer copy or a phone's text, says so when the owner does not hand its text over or holds an
// image, and a phone's text is what the others paste, said to be on the clipboard only when it is.
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/DataControlPasteboard.h"
#include "FernLatchMenuTests/ClipboardHotkeyTesting.h"
#include "FernLatchMenuTests/PopoverTesting.h"
#include "Support/ChildProcess.h"
#include "Support/SwaySession.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

using fernlatch::testing::ChildProcess;
using fernlatch::testing::SimulatedPhone;
using fernlatch::testing::SwaySession;

class WaylandClipboardUiTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sway_.started()) {
            GTEST_SKIP() << sway_.whyNot();
        }
        desktop_ = DataControlPasteboard::connect(ClipboardService::readLimit);
        ASSERT_NE(desktop_, nullptr) << "sway offers a data-control manager";
        rig_ = std::make_unique<testing::HotkeyRig>(desktop_.get());
        ASSERT_EQ(QGuiApplication::focusWindow(), nullptr) << "no window of the program has the focus";
        phone_.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
        rig_->pair({phone_.peerRecord()});
        rig_->home.preferences->setDisplayName("Pixel", phone_.publicKeyBase64());
    }

    void copyElsewhere(const std::string& text) { sway_.run({"wl-copy"}, false, text); }
    void selectElsewhere(const std::string& text) { sway_.run({"wl-copy", "--primary"}, false, text); }
    std::string pastedElsewhere() { return sway_.run({"wl-paste", "--no-newline"}); }
    std::unique_ptr<ChildProcess> owner(std::vector<std::string> options) {
        options.insert(options.begin(), {FERNLATCH_CLIPBOARD_OWNER, "--wayland"});
        return std::make_unique<ChildProcess>(options);
    }

    // Waits until the clipboard service holds `text` for the clipboard, or for the selection.
    bool seen(const std::string& text) {
        return waitUntil([&] { return rig_->service.content().value().text == text; });
    }
    bool selected(const std::string& text) {
        return waitUntil([&] { return rig_->service.selection().text == text; });
    }

    // Presses the key; the one notice it ends with.
    std::string press() {
        rig_->hotkey->press();
        EXPECT_TRUE(rig_->waitForCalls(1));
        return rig_->notifier.calls.empty() ? std::string() : rig_->notifier.calls.back();
    }
    void expectSent(const std::vector<std::string>& texts) {
        ASSERT_TRUE(phone_.waitForFinishedConnections(texts.size()));
        std::vector<TransportMessage> expected;
        for (const std::string& text : texts) expected.push_back(transport::Clipboard{text, "text/plain"});
        EXPECT_EQ(phone_.messages(), expected);
    }

    SwaySession sway_;
    SimulatedPhone phone_;
    std::unique_ptr<DataControlPasteboard> desktop_;
    std::unique_ptr<testing::HotkeyRig> rig_;
};

TEST_F(WaylandClipboardUiTests, TheKeySendsWhatAnotherProgramCopiedLast) {
    copyElsewhere("stale text");
    ASSERT_TRUE(seen("stale text"));
    copyElsewhere("fresh text");

    EXPECT_EQ(press(), "message Sent to Pixel | preview of fresh text");
    expectSent({"fresh text"});
}

// A word selected, then a link copied: the link goes, and stays on the clipboard. A word selected after a
// copy goes, and is put on the clipboard.
TEST_F(WaylandClipboardUiTests, TheSelectionGoesOnlyWhenItWasMadeAfterTheCopy) {
    selectElsewhere("a word");
    ASSERT_TRUE(selected("a word"));
    copyElsewhere("a link");
    ASSERT_TRUE(seen("a link"));
    EXPECT_EQ(press(), "message Sent to Pixel | preview of a link");
    EXPECT_EQ(pastedElsewhere(), "a link") << "the older selection is not put over the copy";

    rig_->notifier.calls.clear();
    selectElsewhere("a newer word");
    ASSERT_TRUE(selected("a newer word"));
    EXPECT_EQ(press(), "message Sent to Pixel | preview of a newer word");
    expectSent({"a link", "a newer word"});
    EXPECT_EQ(pastedElsewhere(), "a newer word");
}

TEST_F(WaylandClipboardUiTests, APhonesTextStaysOnTheClipboardOverAnOlderSelection) {
    selectElsewhere("selected before");
    ASSERT_TRUE(selected("selected before"));
    rig_->service.receive("from the phone", "Pixel", std::nullopt);
    ASSERT_TRUE(rig_->waitForCalls(1));
    EXPECT_EQ(pastedElsewhere(), "from the phone");

    rig_->notifier.calls.clear();
    EXPECT_EQ(press(), "message Sent to Pixel | preview of from the phone");
    expectSent({"from the phone"});
    EXPECT_EQ(pastedElsewhere(), "from the phone");
}

// The app that copied last never hands its text over: nothing is sent, the notice says so, and meanwhile
// the key's press and the popover's refill return at once.
TEST_F(WaylandClipboardUiTests, AnOwnerThatNeverHandsItOverSendsNothingAndHoldsNothingUp) {
    copyElsewhere("the text before");
    ASSERT_TRUE(seen("the text before"));
    const auto hung = owner({"--hang", "never handed over"});
    testing::expectAHungOwnerHoldsNothingUp(*rig_, phone_);
}

TEST_F(WaylandClipboardUiTests, AnImageOnTheClipboardIsNamed) {
    const auto image = owner({"--image", "picture"});
    ASSERT_TRUE(
        waitUntil([&] { return rig_->service.content().value().forSend() == PasteboardContent::ForSend::image; }));
    EXPECT_EQ(press(), "message Nothing to send | Your clipboard holds an image, and FernLatch sends only text.");
    EXPECT_EQ(phone_.messages(), std::vector<TransportMessage>{});
}

TEST_F(WaylandClipboardUiTests, APhonesTextIsWhatAnotherProgramPastesAndOnlyThenSaidToBeThere) {
    copyElsewhere("copied before");
    ASSERT_TRUE(seen("copied before"));
    std::optional<std::string> heldWhenTold;
    rig_->service.onIncoming = [&](const Clip&, bool) { heldWhenTold = rig_->service.content().value().text; };

    rig_->service.receive("from the phone", "Pixel", std::nullopt);
    ASSERT_TRUE(rig_->waitForCalls(1));
    EXPECT_EQ(rig_->notifier.calls, std::vector<std::string>{"text Pixel copied from the phone"});
    EXPECT_EQ(heldWhenTold, "from the phone") << "the clipboard's content is known before anyone is told";
    EXPECT_EQ(pastedElsewhere(), "from the phone");

    // A desktop that went away takes nothing: the text is kept in Clips and said to be there.
    sway_.stop();
    rig_->service.receive("after the desktop left", "Pixel", std::nullopt);
    ASSERT_TRUE(rig_->waitForCalls(2));
    EXPECT_EQ(rig_->notifier.calls.back(), "text Pixel kept after the desktop left");
    EXPECT_NE(rig_->service.content().value().text, "after the desktop left");
    EXPECT_EQ(rig_->history.clips().value().front().text, "after the desktop left");
}

}  // namespace
}  // namespace fernlatch::menu
