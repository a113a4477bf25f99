// The program's clipboard on an X display (the tests' Xvfb), with xclip and a program that owns the
// clipboard as real ones do (ClipboardOwner) as the other programs: the clipboard key over an owner that
// hangs or re-takes the clipboard in a burst, the selection only when it is newer, a phone's text kept over
// an older selection, an image named, and the program's own toolkit's copies known without asking anyone.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/X11Pasteboard.h"
#include "FernLatchMenuTests/ClipboardHotkeyTesting.h"
#include "FernLatchMenuTests/PopoverTesting.h"
#include "Support/ChildProcess.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportQt/Waiting.h"
#include "SupportQt/X11Input.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

using fernlatch::testing::ChildProcess;
using fernlatch::testing::SimulatedPhone;

class X11ClipboardUiTests : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_ = X11Pasteboard::connect(ClipboardService::readLimit);
        ASSERT_NE(desktop_, nullptr) << "the tests' X server has XFixes";
        rig_ = std::make_unique<testing::HotkeyRig>(desktop_.get());
        phone_.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
        rig_->pair({phone_.peerRecord()});
        rig_->home.preferences->setDisplayName("Pixel", phone_.publicKeyBase64());
    }

    std::unique_ptr<ChildProcess> owner(std::vector<std::string> options) {
        options.insert(options.begin(), {FERNLATCH_CLIPBOARD_OWNER, "--x11"});
        return std::make_unique<ChildProcess>(options);
    }
    bool seen(const std::string& text) {
        return waitUntil([&] { return rig_->service.content().value().text == text; });
    }

    SimulatedPhone phone_;
    std::unique_ptr<X11Pasteboard> desktop_;
    std::unique_ptr<testing::HotkeyRig> rig_;
};

TEST_F(X11ClipboardUiTests, AnOwnerThatNeverHandsItOverSendsNothingAndHoldsNothingUp) {
    const auto before = owner({"the text before"});
    ASSERT_TRUE(seen("the text before"));
    const auto hung = owner({"--hang", "never handed over"});
    testing::expectAHungOwnerHoldsNothingUp(*rig_, phone_);
}

// An owner that takes the clipboard again and again: the program ends up with the last of it, and the key
// sends that.
TEST_F(X11ClipboardUiTests, AnOwnerThatReTakesTheClipboardInABurstEndsWithItsLastText) {
    const auto burst = owner({"--changes", "500", "burst"});
    ASSERT_TRUE(seen("burst 500"));
    rig_->hotkey->press();
    ASSERT_TRUE(rig_->waitForCalls(1));
    EXPECT_EQ(rig_->notifier.calls, std::vector<std::string>{"message Sent to Pixel | preview of burst 500"});
    ASSERT_TRUE(phone_.waitForFinishedConnections(1));
    const std::vector<TransportMessage> expected = {transport::Clipboard{"burst 500", "text/plain"}};
    EXPECT_EQ(phone_.messages(), expected);
}

TEST_F(X11ClipboardUiTests, TheSelectionGoesOnlyWhenItWasMadeAfterTheCopy) {
    const auto selection = owner({"--primary", "a word"});
    const auto copy = owner({"a link"});
    ASSERT_TRUE(seen("a link"));
    ASSERT_TRUE(waitUntil([&] { return rig_->service.selection().text == "a word"; }));
    rig_->hotkey->press();
    ASSERT_TRUE(rig_->waitForCalls(1));
    EXPECT_EQ(rig_->notifier.calls, std::vector<std::string>{"message Sent to Pixel | preview of a link"});
    EXPECT_EQ(fernlatch::testing::clipboardSeenByAnotherClient(), QStringLiteral("a link"));

    const auto newer = owner({"--primary", "a newer word"});
    ASSERT_TRUE(waitUntil([&] { return rig_->service.selection().text == "a newer word"; }));
    rig_->hotkey->press();
    ASSERT_TRUE(rig_->waitForCalls(2));
    EXPECT_EQ(rig_->notifier.calls.back(), "message Sent to Pixel | preview of a newer word");
    EXPECT_TRUE(seen("a newer word")) << "put on the clipboard";
    EXPECT_EQ(fernlatch::testing::clipboardSeenByAnotherClient(), QStringLiteral("a newer word"));
}

TEST_F(X11ClipboardUiTests, APhonesTextStaysOnTheClipboardOverAnOlderSelection) {
    const auto selection = owner({"--primary", "selected before"});
    ASSERT_TRUE(waitUntil([&] { return rig_->service.selection().text == "selected before"; }));
    rig_->service.receive("from the phone", "Pixel", std::nullopt);
    ASSERT_TRUE(rig_->waitForCalls(1));
    EXPECT_EQ(fernlatch::testing::clipboardSeenByAnotherClient(), QStringLiteral("from the phone"));

    rig_->hotkey->press();
    ASSERT_TRUE(rig_->waitForCalls(2));
    EXPECT_EQ(rig_->notifier.calls.back(), "message Sent to Pixel | preview of from the phone");
    EXPECT_EQ(fernlatch::testing::clipboardSeenByAnotherClient(), QStringLiteral("from the phone"));
    ASSERT_TRUE(phone_.waitForFinishedConnections(1));
    const std::vector<TransportMessage> expected = {transport::Clipboard{"from the phone", "text/plain"}};
    EXPECT_EQ(phone_.messages(), expected);
}

TEST_F(X11ClipboardUiTests, AnImageOnTheClipboardIsNamed) {
    const auto image = owner({"--image", "picture"});
    ASSERT_TRUE(
        waitUntil([&] { return rig_->service.content().value().forSend() == PasteboardContent::ForSend::image; }));
    rig_->hotkey->press();
    ASSERT_TRUE(rig_->waitForCalls(1));
    EXPECT_EQ(rig_->notifier.calls,
              std::vector<std::string>{
                  "message Nothing to send | Your clipboard holds an image, and FernLatch sends only text."});
    EXPECT_EQ(phone_.messages(), std::vector<TransportMessage>{});
}

// What the toolkit's own clipboard holds (a widget's Copy) is read from it on the main thread, never asked
// over the X server, and the desktop's marks on it are read alike.
TEST_F(X11ClipboardUiTests, TheToolkitsOwnCopyIsKnownWithItsMarks) {
    auto* data = new QMimeData;
    data->setText(QStringLiteral("hunter2"));
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    ASSERT_TRUE(seen("hunter2"));
    EXPECT_EQ(rig_->service.content().value().forSend(), PasteboardContent::ForSend::password);

    QGuiApplication::clipboard()->setText(QStringLiteral("copied in the program ✓"));
    ASSERT_TRUE(seen("copied in the program ✓"));
    EXPECT_EQ(rig_->service.content().value().forSend(), PasteboardContent::ForSend::text);
}

}  // namespace
}  // namespace fernlatch::menu
