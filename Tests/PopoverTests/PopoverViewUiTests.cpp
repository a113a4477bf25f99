// The popover's content view: the header's receive status, the phone row with selection and removal, the
// empty state, the tabs, Escape, and phone names shown as the text they are.
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

#include "DesignSystemTests/DesignTesting.h"
#include "FernLatchMenu/DesignSystem/DeviceTile.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/SegmentedTabs.h"
#include "FernLatchMenu/DesignSystem/SelectableButton.h"
#include "FernLatchMenu/Popover/ClipsTab.h"
#include "FernLatchMenu/Popover/ComposeBox.h"
#include "FernLatchMenu/Popover/FilesTab.h"
#include "FernLatchMenu/Popover/PopoverView.h"
#include "FernLatchMenu/Tray/PopoverHost.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/ElidedLabel.h"
#include "Platform/SecureFile.h"
#include "PopoverTests/PopoverViewTesting.h"
#include "SupportCore/SimulatedPhone.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

using fernlatch::testing::SimulatedPhone;
using testing::child;
using testing::phone;
using testing::PopoverViews;
using testing::settle;
using testing::shownToolTip;
using Phase = FileSendControl::Phase;
using Receive = AppState::ReceiveStatus;
namespace fs = std::filesystem;

// Goes through child, which records a test failure when there is no statusText label.
QString statusLine(const PopoverView& view) {
    return child<QLabel>(view, "statusText")->text();
}

std::vector<DeviceTile*> tiles(const PopoverView& view) {
    // The QList is copied into a vector so tests can index it and compare two calls with ==.
    const auto found = view.phoneRow()->findChildren<DeviceTile*>();
    return {found.begin(), found.end()};
}

TEST(PopoverViewUiTests, TheHeaderTellsWhetherThePhonesCanSendToThisComputer) {
    testing::AppearanceScope light(platform::Appearance::light);
    PopoverViews unpaired;
    auto lonely = unpaired.make<PopoverView>();
    EXPECT_EQ(lonely->width(), 360);
    EXPECT_EQ(statusLine(*lonely), "No phones paired");
    // Without phones the line uses the asleep colour and the view shows only the empty state.
    EXPECT_EQ(lonely->statusColor(), Theme::asleep.resolved());
    EXPECT_FALSE(lonely->phoneRow()->isVisible());
    EXPECT_FALSE(lonely->tabBar()->isVisible());
    EXPECT_FALSE(lonely->filesTab()->isVisible());
    EXPECT_FALSE(lonely->clipsTab()->isVisible());
    EXPECT_TRUE(lonely->emptyState()->isVisible());
    EXPECT_EQ(unpaired.state->receiveStatus().value(), Receive::stopped());
    // Without a phone the receive service does not start: that is told, not its error.
    unpaired.state->setReceiveStatus(Receive::error("no usable peers (re-pair phones)"));
    settle();
    EXPECT_EQ(statusLine(*lonely), "No phones paired");
    EXPECT_EQ(lonely->statusColor(), Theme::asleep.resolved());
    EXPECT_EQ(lonely->statusLine()->toolTip(), QString());
    // Once a phone is paired and listened for, a reader hears nothing more of that error.
    unpaired.home.pair({phone("key-z", 1, "Pixel")});
    unpaired.state->reloadPeers();
    unpaired.state->setReceiveStatus(Receive::listening(47819));
    settle();
    EXPECT_EQ(statusLine(*lonely), "Ready to receive");
    // Both the label and the status line lose the old error as an accessible description.
    EXPECT_EQ(child(*lonely, "statusText")->accessibleDescription(), QString());
    EXPECT_EQ(lonely->statusLine()->accessibleDescription(), QString());

    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto view = popover.make<PopoverView>();
    // A paired phone with no receive status set yet reads "Not receiving", in a fixed colour
    // rather than a theme token.
    EXPECT_EQ(statusLine(*view), "Not receiving");
    EXPECT_EQ(view->statusColor(), QColor(0xE5, 0xA0, 0x00));
    EXPECT_FALSE(view->emptyState()->isVisible());
    EXPECT_TRUE(view->tabBar()->isVisible());

    popover.state->setReceiveStatus(Receive::error("NWListener failed to start: Address already in use"));
    settle();
    EXPECT_EQ(statusLine(*view), "Not receiving");
    // A one-part error keeps the generic line and puts the raw text in the tooltip and the
    // accessible description.
    EXPECT_EQ(shownToolTip(*view->statusLine()), "NWListener failed to start: Address already in use");
    EXPECT_EQ(child(*view, "statusText")->accessibleDescription(),
              "NWListener failed to start: Address already in use");
    // A reason known in a few words is the status line itself.
    popover.state->setReceiveStatus(
        Receive::error("Another program is using port 47819. Trying again\u2026", "Port 47819 is in use"));
    settle();
    EXPECT_EQ(statusLine(*view), "Port 47819 is in use");
    EXPECT_EQ(shownToolTip(*view->statusLine()), "Another program is using port 47819. Trying again\u2026");

    popover.state->setReceiveStatus(Receive::listening(47819));
    settle();
    EXPECT_EQ(statusLine(*view), "Ready to receive");
    EXPECT_EQ(view->statusColor(), Theme::success.resolved());
    EXPECT_EQ(view->statusLine()->toolTip(), QString());
    EXPECT_EQ(child(*view, "statusText")->accessibleDescription(), QString());

    // Listening, but files cannot be saved: the status says so, and why.
    popover.state->setReceiveFolderProblem("The receive folder is read-only.");
    settle();
    EXPECT_EQ(statusLine(*view), "Can't save received files");
    EXPECT_EQ(view->statusColor(), QColor(0xE5, 0xA0, 0x00));
    EXPECT_EQ(shownToolTip(*view->statusLine()), "The receive folder is read-only.");
    // A receive error takes the line back to "Not receiving", but the tooltip still gives the
    // folder problem.
    popover.state->setReceiveStatus(Receive::error("filesystem error: cannot create directories: Not a directory"));
    settle();
    EXPECT_EQ(statusLine(*view), "Not receiving");
    EXPECT_EQ(shownToolTip(*view->statusLine()), "The receive folder is read-only.");
    popover.state->setReceiveStatus(Receive::listening(47819));
    // The line returns to ready only once the folder problem is cleared as well.
    popover.state->setReceiveFolderProblem(std::nullopt);
    settle();
    EXPECT_EQ(statusLine(*view), "Ready to receive");
}

TEST(PopoverViewUiTests, TheHeaderButtonsAndEscapeGoWhereTheyShould) {
    PopoverViews popover;
    auto view = popover.make<PopoverView>();
    EXPECT_EQ(shownToolTip(*child(*view, "addPhone")), "Add a phone");
    EXPECT_EQ(child(*view, "settings")->accessibleName(), "Settings");
    child<QAbstractButton>(*view, "addPhone")->click();
    child<QAbstractButton>(*view, "settings")->click();
    child<QAbstractButton>(*view, "emptyAddPhone")->click();
    // A plain letter key reaches no route, so four clicks and keys give three routes plus
    // closePopover.
    QTest::keyClick(view.get(), Qt::Key_A);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // Add a phone and the empty state's button both go to welcome past the intro; settings with no
    // section gives "settings".
    EXPECT_EQ(popover.routes,
              (std::vector<std::string>{"welcome past intro", "settings", "welcome past intro", "closePopover"}));
}

TEST(PopoverViewUiTests, TilesNameThePhonesAndAClickSelectsOneForSends) {
    PeerRecord newer = phone("key-new", 2, "Tablet");
    newer.peer_android = "14";
    PopoverViews popover({phone("key-old", 1, "Pixel"), newer});
    auto view = popover.make<PopoverView>();
    auto shown = tiles(*view);
    ASSERT_EQ(shown.size(), 2U);
    // The higher second number comes first and is selected by default. The Android version appears
    // only when peer_android is set, so the other tile reads just "Pixel, Android".
    EXPECT_EQ(shown[0]->mainButton()->accessibleName(), "Tablet, Android 14, selected");
    EXPECT_EQ(shown[1]->mainButton()->accessibleName(), "Pixel, Android");

    shown[1]->mainButton()->click();
    settle();
    // A click stores the choice in the defaults under fernlatch.lastSelectedPeerPubkey.
    EXPECT_EQ(popover.home.defaults->string("fernlatch.lastSelectedPeerPubkey"), "key-old");
    shown = tiles(*view);
    EXPECT_EQ(shown[1]->mainButton()->accessibleName(), "Pixel, Android, selected");

    // While a send runs only the selected tile is busy, and no tile takes a click.
    popover.sends.show(Phase::running("Pixel", {1, 1, 0, 10}));
    settle();
    shown = tiles(*view);
    // Border widths tell busy from idle: 2.0 on the tile being sent to, 0.5 on the other.
    EXPECT_EQ(shown[1]->borderWidth(), 2.0);
    EXPECT_EQ(shown[0]->borderWidth(), 0.5);
    EXPECT_FALSE(view->phoneRow()->isEnabled());
    // The row is disabled, so neither click changes the selection or asks to remove.
    QTest::mouseClick(shown[0]->mainButton(), Qt::LeftButton);
    QTest::mouseClick(shown[0]->removeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(popover.state->lastSelectedPeerPubkey().value(), "key-old");
    EXPECT_TRUE(popover.questions.empty());

    // Progress leaves the tiles in place; the send's end makes them anew, clickable again.
    const QPointer<DeviceTile> busyTile = shown[1];
    popover.sends.show(Phase::running("Pixel", {1, 1, 5, 10}));
    settle();
    ASSERT_FALSE(busyTile.isNull());
    // Progress on the same send leaves the very same tile objects.
    EXPECT_EQ(tiles(*view), shown);
    popover.sends.show(Phase::idle());
    settle();
    EXPECT_TRUE(busyTile.isNull());
    // Back at idle, the selected tile has a 1.5 border and the row takes clicks again.
    EXPECT_EQ(tiles(*view)[1]->borderWidth(), 1.5);
    EXPECT_TRUE(view->phoneRow()->isEnabled());
}

TEST(PopoverViewUiTests, RemovingAPhoneAsksFirstThenTellsThePhoneOrKeepsTheNoticeForLater) {
    SimulatedPhone reachable;
    // This phone never starts listening, so an unpair sent to it cannot arrive.
    SimulatedPhone away(SimulatedPhone::Start::later);
    PeerRecord awayRecord = away.peerRecord();
    awayRecord.peer_hostname = "Tablet";
    // Pairing times 1 and 2 put the reachable "Pixel" first in the row.
    awayRecord.paired_at_epoch_ms = 1;
    PeerRecord reachableRecord = reachable.peerRecord();
    reachableRecord.peer_hostname = "Pixel";
    reachableRecord.paired_at_epoch_ms = 2;
    PopoverViews popover({awayRecord, reachableRecord});
    auto view = popover.make<PopoverView>();
    const auto shown = [&](const PeerRecord& record) {
        // Finds the shown phone by key and takes it as found; both records are in the list.
        return *std::ranges::find(popover.state->phones().value(), record.peer_pubkey, &Phone::key);
    };

    // A false answer is Cancel: the peer file and the pending unpairs stay as they were.
    popover.answer = false;
    view->confirmRemove(shown(reachableRecord));
    ASSERT_EQ(popover.questions.size(), 1U);
    EXPECT_EQ(popover.questions[0].message, "Remove Pixel?");
    EXPECT_EQ(popover.questions[0].informativeText,
              "It's removed from this computer, and this computer from the phone. Pair again to use it.");
    EXPECT_EQ(popover.questions[0].confirmTitle, "Remove");
    EXPECT_EQ(popover.questions[0].cancelTitle, "Cancel");
    EXPECT_EQ(popover.state->store().loadBook().peers.size(), 2U) << "Cancel changes nothing";
    EXPECT_TRUE(popover.home.preferences->pendingUnpairs().empty());

    popover.answer = true;
    tiles(*view)[0]->removeButton()->click();  // the tile of the newest pairing: Pixel
    // With Remove confirmed, the reachable phone gets exactly one Unpair message and nothing is
    // left pending.
    ASSERT_TRUE(reachable.waitForFinishedConnections(1));
    EXPECT_EQ(reachable.messages(), std::vector<TransportMessage>{transport::Unpair{}});
    ASSERT_TRUE(waitUntil([&] { return popover.home.preferences->pendingUnpairs().empty(); }));

    view->confirmRemove(shown(awayRecord));
    const auto stored = popover.state->store().loadBook().peers;
    // The removal takes the phone out of the peer file at once, without waiting for the phone.
    EXPECT_TRUE(stored.empty());
    ASSERT_TRUE(waitUntil([&] { return !popover.peerSync.flushing(); }));
    // Once the sync stops flushing, one pending unpair stays, keyed by the away phone's public
    // key, for a later try.
    EXPECT_EQ(popover.home.preferences->pendingUnpairs().count(away.publicKeyBase64()), 1U);
    settle();
    EXPECT_EQ(statusLine(*view), "No phones paired");
    EXPECT_FALSE(view->emptyState()->isHidden());
}

// The peer file cannot be rewritten: the user is told why, and the phone stays.
TEST(PopoverViewUiTests, ARemovalThatFailsSaysWhyAndThePhoneStays) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto view = popover.make<PopoverView>();
    const fs::path peerFile = popover.home.folders().support / "peer.json";
    // An empty list written to the peer file makes loading it fail; the expected error text comes
    // from that same failing load.
    platform::SecureFile::writeAtomically(peerFile, toBytes("[]"));
    std::string why;
    try {
        (void)PeerStore(popover.home.folders().support).loadBook();
    } catch (const PeerStoreError& error) {
        why = "forget peer: " + std::string(error.what());
    }
    ASSERT_FALSE(why.empty());

    popover.answer = true;
    view->confirmRemove(popover.state->phones().value().front());
    ASSERT_EQ(popover.problems.size(), 1U);
    EXPECT_EQ(popover.problems[0].message, "Couldn't remove Pixel");
    // The alert's detail is the load error with "forget peer: " in front.
    EXPECT_EQ(popover.problems[0].informativeText, QString::fromStdString(why));
    EXPECT_EQ(popover.state->phones().value().size(), 1U);
    EXPECT_TRUE(popover.home.preferences->pendingUnpairs().empty()) << "no notice for a phone still paired";
}

TEST(PopoverViewUiTests, TheTabBarSwitchesAndStoresTheTab) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto view = popover.make<PopoverView>();
    EXPECT_FALSE(view->filesTab()->isHidden());
    EXPECT_TRUE(view->clipsTab()->isHidden());
    view->tabBar()->segments()[1]->click();
    settle();
    EXPECT_EQ(popover.model->tab.value(), PopoverModel::Tab::clips);
    // The chosen tab is kept in the defaults as "clips".
    EXPECT_EQ(popover.home.defaults->string("fernlatch.popoverTab"), "clips");
    EXPECT_TRUE(view->filesTab()->isHidden());
    EXPECT_FALSE(view->clipsTab()->isHidden());
}

// Tab goes through the controls as they are read, line by line from the top (Qt's own chain would put the
// phones, made anew, after everything else), and each control it reaches marks itself.
TEST(PopoverViewUiTests, TabGoesThroughTheControlsAsTheyAreReadAndEachShowsItHasTheFocus) {
    PopoverViews popover({phone("key-a", 2, "Pixel"), phone("key-b", 1, "Work")});
    // A real received file gives the history one row, whose control is the last one Tab reaches.
    const fs::path file = testing::touch(popover.home.home.home() / "holiday.jpg");
    popover.state->recordFile({.id = "1",
                               .path = file,
                               .bytes = 1,
                               .date = currentDate(),
                               .direction = FileLog::Direction::received,
                               .peerName = "Pixel",
                               .peerPubkey = "key-a"});
    PopoverView view(popover.environment());
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, waitMs));
    settle();
    // Focus on the view itself, with none on a control, so the first Tab lands on the first
    // control.
    view.setFocus(Qt::PopupFocusReason);  // as the popover's window gives it

    QStringList reached;
    for (int step = 0; step < 12; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* control = QApplication::focusWidget();
        ASSERT_NE(control, nullptr);
        const QString name = testing::accessibleText(control, QAccessible::Name);
        reached << name;
        // Each control is grabbed with focus and again without; the pictures must differ, so every
        // control draws a focus mark.
        const QImage marked = view.grab().toImage();
        control->clearFocus();
        EXPECT_NE(view.grab().toImage(), marked) << name.toStdString() << " shows no focus mark";
        // Focus is put back so the next Tab moves on from this control.
        control->setFocus(Qt::TabFocusReason);
    }
    // The twelfth Tab wraps round to the first control.
    EXPECT_EQ(reached,
              (QStringList{"Add a phone", "Settings", "Pixel, Android, selected", "Remove Pixel", "Work, Android",
                           "Remove Work", "Files", "Clips", "Drop files here to send to Pixel", "Open folder",
                           "Show in Folder: holiday.jpg", "Add a phone"}));

    // Shift+Tab from the first control wraps back to the last.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(testing::accessibleText(QApplication::focusWidget(), QAccessible::Name), "Show in Folder: holiday.jpg")
        << "Shift+Tab goes back, round the end";
}

// In its window the popover follows the one keyboard rule: Return and Space press the control that has
// the focus (the drop zone runs the file picker, a tab shows its page), and Ctrl+W closes it as Escape does.
TEST(PopoverViewUiTests, ReturnAndSpacePressTheFocusedControlAndCtrlWClosesThePopover) {
    PopoverViews popover({phone("key-a", 2, "Pixel")});
    PopoverHost host(std::make_unique<PopoverView>(popover.environment()));
    host.showAt({});
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host, waitMs));
    settle();
    const auto focused = [] { return testing::accessibleText(QApplication::focusWidget(), QAccessible::Name); };
    const auto tabTo = [&](const QString& name) {
        // Tabs at most 20 times, so a name that never gets the focus fails the assertion instead
        // of looping.
        for (int press = 0; press < 20 && focused() != name; ++press)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(focused(), name);
    };

    tabTo("Drop files here to send to Pixel");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Return runs the file picker titled with the selected phone, and Space runs it a second time.
    EXPECT_EQ(popover.picker.titles, std::vector<std::string>{"Send to Pixel"});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(popover.picker.titles.size(), 2u);

    tabTo("Clips");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(popover.model->tab.value(), PopoverModel::Tab::clips);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    // Ctrl+W hides the host window as Escape does.
    EXPECT_FALSE(host.isVisible());
}

TEST(PopoverViewUiTests, APhoneNamedWithTagsShowsThemAsTextEverywhere) {
    PopoverViews popover({phone("key-a", 1, "<b>x</b>")});
    auto view = popover.make<PopoverView>();
    // Tags in a phone's name come through as literal text in the accessible name and tooltip.
    EXPECT_EQ(tiles(*view)[0]->mainButton()->accessibleName(), "<b>x</b>, Android, selected");
    EXPECT_EQ(shownToolTip(*tiles(*view)[0]->removeButton()), "Remove <b>x</b>");
    EXPECT_EQ(static_cast<QAbstractButton*>(view->filesTab()->topArea())->text(),
              "Drop files here to send to <b>x</b>");

    popover.sends.show(Phase::running("<b>x</b>", {1, 2, 0, 10}));
    settle();
    // fileCount 2 in {1, 2, 0, 10} gives "Sending 2 files".
    EXPECT_EQ(child(*view->filesTab()->topArea(), "title")->accessibleName(), "Sending 2 files to <b>x</b>");
    popover.sends.show(Phase::done(2, 10, 1, "<b>x</b>"));
    settle();
    EXPECT_EQ(child<ostrel::ElidedLabel>(*view->filesTab()->topArea(), "title")->text(), "Sent 2 files to <b>x</b>");

    popover.model->tab = PopoverModel::Tab::clips;
    settle();
    ComposeBox* compose = view->clipsTab()->composeBox();
    EXPECT_EQ(compose->sendButton()->text(), "Send to <b>x</b>");
    popover.model->composeStatus = PopoverModel::ComposeStatus::sent("<b>x</b>");
    settle();
    const auto sentLabels = compose->status()->findChildren<QLabel*>();
    ASSERT_EQ(sentLabels.size(), 1);
    EXPECT_EQ(sentLabels[0]->text(), "Sent to <b>x</b>");
    // The sent label is plain text, so the tags are shown and not applied.
    EXPECT_EQ(sentLabels[0]->textFormat(), Qt::PlainText);

    popover.model->notice = PopoverModel::Notice::textReceived(
        Clip{"1", "<i>hi</i>", Clip::Direction::incoming, "<b>x</b>", std::string("key-a"), currentDate()}, false);
    settle();
    EXPECT_EQ(testing::noticeTexts(*view->clipsTab()->notice()),
              (QStringList{"<i>hi</i>", "Text from <b>x</b> is in\u00A0Clips"}));

    view->confirmRemove(popover.state->phones().value().front());
    // The removal question names the phone with its tags left as text.
    EXPECT_EQ(popover.questions.back().message, "Remove <b>x</b>?");
}

}  // namespace
}  // namespace fernlatch::menu
