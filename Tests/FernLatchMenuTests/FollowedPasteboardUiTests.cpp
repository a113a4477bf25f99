// The program's clipboard on both desktops it follows with a client of its own, the program in the tray
// without the focus: an X display (the tests' Xvfb, X11Pasteboard) and a Wayland compositor with a
// data-control manager (sway, headless, FollowedPasteboard::dataControl), with the programs a user has
// there and a program that owns the clipboard as real ones do (ClipboardOwner) as the others. The
// clipboard key sends the text selected or copied last and never puts an older selection over a newer copy
// or a phone's text, and says so when the owner does not hand its text over or holds an image. After the
// table, what one desktop alone has: the toolkit's own copies on X, a compositor that goes away.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Services/FollowedPasteboard.h"
#include "FernLatchMenu/Services/X11Pasteboard.h"
#include "FernLatchMenuTests/ClipboardHotkeyTesting.h"
#include "FernLatchMenuTests/PopoverTesting.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportQt/ClipboardDesktop.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::ClipboardDesktop;
using fernlatch::testing::SimulatedPhone;
using fernlatch::testing::waitUntil;

class FollowedPasteboardUiTests : public ::testing::TestWithParam<ClipboardDesktop::Kind> {
protected:
    void SetUp() override {
        if (!desktop_.started()) {
            GTEST_SKIP() << desktop_.whyNot();
        }
        if (GetParam() == ClipboardDesktop::Kind::wayland) {
            pasteboard_ = FollowedPasteboard::dataControl(ClipboardService::readLimit);
        } else {
            pasteboard_ = X11Pasteboard::connect(ClipboardService::readLimit);
        }
        ASSERT_NE(pasteboard_, nullptr) << "the desktop offers what the program's client needs";
        rig_ = std::make_unique<testing::HotkeyRig>(pasteboard_.get());
        ASSERT_EQ(QGuiApplication::focusWindow(), nullptr) << "no window of the program has the focus";
        phone_.setBehaviour(SimulatedPhone::Behaviour::replying(SimulatedPhone::MessageReply::close));
        rig_->pair({phone_.peerRecord()});
        rig_->home.preferences->setDisplayName("Pixel", phone_.publicKeyBase64());
    }

    // Waits until the clipboard service holds `text` for the clipboard, or for the selection.
    bool seen(const std::string& text) {
        return waitUntil([&] { return rig_->service.content().value().text == text; });
    }
    bool selected(const std::string& text) {
        return waitUntil([&] { return rig_->service.selection().text == text; });
    }

    // Presses the key; the notice it ends with.
    std::string press() {
        const std::size_t before = rig_->notifier.calls.size();
        rig_->hotkey->press();
        EXPECT_TRUE(rig_->waitForCalls(before + 1));
        return rig_->notifier.calls.size() == before ? std::string() : rig_->notifier.calls.back();
    }
    void expectSent(const std::vector<std::string>& texts) {
        ASSERT_TRUE(phone_.waitForFinishedConnections(texts.size()));
        std::vector<TransportMessage> expected;
        for (const std::string& text : texts) expected.push_back(transport::Clipboard{text, "text/plain"});
        EXPECT_EQ(phone_.messages(), expected);
    }

    ClipboardDesktop desktop_{GetParam(), FERNLATCH_CLIPBOARD_OWNER};
    SimulatedPhone phone_;
    std::unique_ptr<Pasteboard> pasteboard_;
    std::unique_ptr<testing::HotkeyRig> rig_;
};

TEST_P(FollowedPasteboardUiTests, TheKeySendsWhatAnotherProgramCopiedLast) {
    desktop_.copy("stale text");
    ASSERT_TRUE(seen("stale text"));
    desktop_.copy("fresh text");

    EXPECT_EQ(press(), "message Sent to Pixel | preview of fresh text");
    expectSent({"fresh text"});
}

// An owner that takes the clipboard again and again: the program ends up with the last of it, and the key
// sends that.
TEST_P(FollowedPasteboardUiTests, AnOwnerThatReTakesTheClipboardInABurstEndsWithItsLastText) {
    const auto burst = desktop_.owner({"--changes", "500", "burst"});
    ASSERT_TRUE(seen("burst 500"));
    EXPECT_EQ(press(), "message Sent to Pixel | preview of burst 500");
    expectSent({"burst 500"});
}

// A word selected, then a link copied: the link goes, and stays on the clipboard. A word selected after a
// copy goes, and is put on the clipboard.
TEST_P(FollowedPasteboardUiTests, TheSelectionGoesOnlyWhenItWasMadeAfterTheCopy) {
    desktop_.select("a word");
    ASSERT_TRUE(selected("a word"));
    desktop_.copy("a link");
    ASSERT_TRUE(seen("a link"));
    EXPECT_EQ(press(), "message Sent to Pixel | preview of a link");
    EXPECT_EQ(desktop_.pasted(), "a link") << "the older selection is not put over the copy";

    desktop_.select("a newer word");
    ASSERT_TRUE(selected("a newer word"));
    EXPECT_EQ(press(), "message Sent to Pixel | preview of a newer word");
    expectSent({"a link", "a newer word"});
    EXPECT_TRUE(seen("a newer word")) << "put on the clipboard";
    EXPECT_EQ(desktop_.pasted(), "a newer word");
}

TEST_P(FollowedPasteboardUiTests, APhonesTextStaysOnTheClipboardOverAnOlderSelection) {
    desktop_.select("selected before");
    ASSERT_TRUE(selected("selected before"));
    rig_->service.receive("from the phone", "Pixel", std::nullopt);
    ASSERT_TRUE(rig_->waitForCalls(1));
    EXPECT_EQ(desktop_.pasted(), "from the phone");

    EXPECT_EQ(press(), "message Sent to Pixel | preview of from the phone");
    expectSent({"from the phone"});
    EXPECT_EQ(desktop_.pasted(), "from the phone");
}

// The app that copied last never hands its text over: nothing is sent, the notice says so, and meanwhile
// the key's press and the popover's refill return at once.
TEST_P(FollowedPasteboardUiTests, AnOwnerThatNeverHandsItOverSendsNothingAndHoldsNothingUp) {
    desktop_.copy("the text before");
    ASSERT_TRUE(seen("the text before"));
    const auto hung = desktop_.owner({"--hang", "never handed over"});
    ASSERT_TRUE(waitUntil([&] { return rig_->service.content().value().text.empty(); }));

    testing::RecordingFileSends sends;
    testing::ScriptedFilePicker picker;
    PopoverModel popover({.appState = *rig_->state,
                          .sends = sends,
                          .sender = sends,
                          .clipboard = rig_->service,
                          .notifier = rig_->notifier,
                          .filePicker = picker});
    rig_->hotkey->press();
    popover.refreshCompose();
    EXPECT_TRUE(rig_->notifier.calls.empty()) << "the press waits for the owner without holding up the program";
    EXPECT_EQ(popover.composeText.value(), "");
    EXPECT_EQ(popover.clipboardText().value(), std::nullopt);

    ASSERT_TRUE(rig_->waitForCalls(1));
    EXPECT_EQ(rig_->notifier.calls,
              std::vector<std::string>{
                  "message Not sent | The app that copied it didn't hand the text over. Try copying again."});
    EXPECT_EQ(phone_.messages(), std::vector<TransportMessage>{});
}

TEST_P(FollowedPasteboardUiTests, AnImageOnTheClipboardIsNamed) {
    const auto image = desktop_.owner({"--image", "picture"});
    ASSERT_TRUE(
        waitUntil([&] { return rig_->service.content().value().forSend() == PasteboardContent::ForSend::image; }));
    EXPECT_EQ(press(), "message Nothing to send | Your clipboard holds an image, and FernLatch sends only text.");
    EXPECT_EQ(phone_.messages(), std::vector<TransportMessage>{});
}

std::string nameOf(const ::testing::TestParamInfo<ClipboardDesktop::Kind>& desktop) {
    return fernlatch::testing::nameOf(desktop.param);
}

INSTANTIATE_TEST_SUITE_P(Desktops, FollowedPasteboardUiTests,
                         ::testing::Values(ClipboardDesktop::Kind::x11, ClipboardDesktop::Kind::wayland), nameOf);

// What the toolkit's own clipboard holds (a widget's Copy) is read from it on the main thread, never asked
// over the X server, and the desktop's marks on it are read alike.
class X11PasteboardUiTests : public FollowedPasteboardUiTests {};

TEST_P(X11PasteboardUiTests, TheToolkitsOwnCopyIsKnownWithItsMarks) {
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

INSTANTIATE_TEST_SUITE_P(Desktop, X11PasteboardUiTests, ::testing::Values(ClipboardDesktop::Kind::x11), nameOf);

// A phone's text is what the others paste, and is said to be on the clipboard only when it is: a compositor
// that went away takes nothing.
class DataControlPasteboardUiTests : public FollowedPasteboardUiTests {};

TEST_P(DataControlPasteboardUiTests, APhonesTextIsWhatAnotherProgramPastesAndOnlyThenSaidToBeThere) {
    desktop_.copy("copied before");
    ASSERT_TRUE(seen("copied before"));
    std::optional<std::string> heldWhenTold;
    const Subscription watch = rig_->service.incoming().subscribe(
        [&](const Clip&, bool) { heldWhenTold = rig_->service.content().value().text; });

    rig_->service.receive("from the phone", "Pixel", std::nullopt);
    ASSERT_TRUE(rig_->waitForCalls(1));
    EXPECT_EQ(rig_->notifier.calls, std::vector<std::string>{"text Pixel copied from the phone"});
    EXPECT_EQ(heldWhenTold, "from the phone") << "the clipboard's content is known before anyone is told";
    EXPECT_EQ(desktop_.pasted(), "from the phone");

    // The text is kept in Clips and said to be there.
    desktop_.stopCompositor();
    rig_->service.receive("after the desktop left", "Pixel", std::nullopt);
    ASSERT_TRUE(rig_->waitForCalls(2));
    EXPECT_EQ(rig_->notifier.calls.back(), "text Pixel kept after the desktop left");
    EXPECT_NE(rig_->service.content().value().text, "after the desktop left");
    EXPECT_EQ(rig_->history.clips().value().front().text, "after the desktop left");
}

INSTANTIATE_TEST_SUITE_P(Desktop, DataControlPasteboardUiTests, ::testing::Values(ClipboardDesktop::Kind::wayland),
                         nameOf);

}  // namespace
}  // namespace fernlatch::menu
