// The Clips tab and its compose box over a popover model in a temporary home: the notices and their
// buttons, the history with its "On clipboard" chip, Clear, the list's heights, and the compose box's
// title, states and keys.
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

#include "FernLatchMenu/DesignSystem/HistoryRow.h"
#include "FernLatchMenu/DesignSystem/LazyRowList.h"
#include "FernLatchMenu/DesignSystem/LineLimitedText.h"
#include "FernLatchMenu/DesignSystem/NoticeCard.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/Popover/ClipsTab.h"
#include "FernLatchMenu/Popover/ComposeBox.h"
#include "Ostrel/ButtonStyles.h"
#include "PopoverTests/PopoverViewTesting.h"
#include "SupportQt/CutTexts.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

using testing::child;
using testing::noticeTexts;
using testing::phone;
using testing::PopoverViews;
using testing::ScriptedPasteboard;
using testing::settle;
using Notice = PopoverModel::Notice;
using Status = PopoverModel::ComposeStatus;

Clip clip(std::string id, std::string text, Clip::Direction direction = Clip::Direction::incoming,
          std::string peer = "Pixel") {
    return {std::move(id), std::move(text), direction, std::move(peer), std::string("key-a"), currentDate()};
}

QStringList labels(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) texts << label->text();
    }
    return texts;
}

QAbstractButton* button(const QWidget& widget, const QString& title) {
    for (QAbstractButton* found : widget.findChildren<QAbstractButton*>()) {
        if (found->text() == title) return found;
    }
    ADD_FAILURE() << "no button " << title.toStdString();
    return nullptr;
}

TEST(ClipsTabUiTests, AReceivedTextThatWasCopiedIsAcknowledgedAndOneThatWasNotCanBeCopied) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto tab = popover.make<ClipsTab>();
    EXPECT_EQ(tab->notice(), nullptr);

    popover.model->notice = Notice::textReceived(clip("1", "\n  Meet at <b>six</b>  \nbring the map"), true);
    settle();
    ASSERT_NE(tab->notice(), nullptr);
    ASSERT_EQ(tab->notice()->objectName(), "textNotice");
    EXPECT_EQ(noticeTexts(*tab->notice()), (QStringList{"Meet at <b>six</b>", "Press Ctrl+V to paste it anywhere",
                                                        "Text from Pixel is on your\u00A0clipboard"}));
    EXPECT_EQ(tab->notice()->findChildren<ostrel::StyledButton*>().size(), 0);
    button(*tab->notice(), "OK")->click();
    settle();
    EXPECT_EQ(popover.model->notice.value(), std::nullopt);
    EXPECT_EQ(tab->notice(), nullptr);

    // The title keeps the name the text came with, whatever the phone is called now.
    popover.home.preferences->setDisplayName("Work phone", "key-a");
    popover.model->notice = Notice::textReceived(clip("2", "line one\nline two"), false);
    settle();
    EXPECT_EQ(noticeTexts(*tab->notice()), (QStringList{"Text from Pixel is in\u00A0Clips", "line one"}));
    button(*tab->notice(), "Copy")->click();
    settle();
    EXPECT_EQ(popover.pasteboard.writes, std::vector<std::string>{"line one\nline two"});
    EXPECT_EQ(popover.model->notice.value(), std::nullopt);

    popover.model->notice = Notice::textReceived(clip("3", "kept"), false);
    settle();
    button(*tab->notice(), "OK")->click();
    settle();
    EXPECT_EQ(popover.model->notice.value(), std::nullopt);
    EXPECT_EQ(popover.pasteboard.writes.size(), 1U);
}

// The compose box is there whatever notice is up, above it the notice; a phone's text on the clipboard is
// not offered back in it, nor is a text copied from the history, while a text copied elsewhere is.
TEST(ClipsTabUiTests, TheComposeBoxStaysBesideEveryNoticeAndNeverOffersAPhonesTextBack) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    popover.pasteboard.holdText("copied in another program");
    auto tab = popover.make<ClipsTab>();
    ComposeBox* box = tab->composeBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->editor()->toPlainText(), "copied in another program");
    popover.model->composeText = "being typed";
    settle();

    popover.clipboard.receive("Meet at six", "Pixel", std::string("key-a"));  // put on the clipboard
    settle();
    ASSERT_NE(tab->notice(), nullptr);
    EXPECT_EQ(tab->composeBox(), box) << "the box stays, with what was being typed";
    EXPECT_TRUE(box->isVisible());
    EXPECT_LT(tab->notice()->geometry().bottom(), box->geometry().top()) << "the notice is above the box";
    EXPECT_EQ(box->editor()->toPlainText(), "being typed");

    popover.model->composeText = "";  // the user cleared the box
    tab->hide();
    tab->show();
    settle();
    EXPECT_EQ(popover.pasteboard.text(), "Meet at six");
    EXPECT_EQ(popover.model->composeText.value(), "") << "the phone's text is not offered back";
    button(*tab->notice(), "OK")->click();
    settle();
    EXPECT_EQ(tab->notice(), nullptr);
    EXPECT_EQ(popover.model->composeText.value(), "");
    EXPECT_FALSE(box->sendButton()->isEnabled()) << "Ctrl+Return has nothing to send";

    // A password notice leaves the box too.
    popover.pasteboard.holdPassword("hunter2");
    tab->hide();
    tab->show();
    settle();
    ASSERT_NE(tab->notice(), nullptr);
    EXPECT_EQ(tab->notice()->objectName(), "passwordNotice");
    EXPECT_TRUE(box->isVisible());
    button(*tab->notice(), "Don't send")->click();

    popover.pasteboard.holdText("copied again later");
    tab->hide();
    tab->show();
    settle();
    EXPECT_EQ(popover.model->composeText.value(), "copied again later");
}

// While the tab shows, the box takes each newer copy until the user types in it, and the card of a phone's
// text on the clipboard goes once another program copies something.
TEST(ClipsTabUiTests, WhileTheTabShowsTheBoxAndTheCardFollowTheClipboard) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    popover.pasteboard.holdText("one");
    auto tab = popover.make<ClipsTab>();
    ComposeBox* box = tab->composeBox();
    EXPECT_EQ(box->editor()->toPlainText(), "one");
    popover.pasteboard.holdText("two");
    ASSERT_TRUE(waitUntil([&] { return box->editor()->toPlainText() == "two"; }));

    popover.clipboard.receive("Meet at six", "Pixel", std::string("key-a"));
    ASSERT_TRUE(waitUntil([&] { return tab->notice() != nullptr; }));
    EXPECT_EQ(box->editor()->toPlainText(), "two") << "the phone's text is not offered back";
    popover.pasteboard.holdText("three");
    ASSERT_TRUE(waitUntil([&] { return tab->notice() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return box->editor()->toPlainText() == "three"; }));

    box->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(box->editor(), " and four");
    EXPECT_EQ(popover.model->composeText.value(), "three and four");
    popover.pasteboard.holdText("five");
    settle();
    EXPECT_EQ(box->editor()->toPlainText(), "three and four");
}

// What the clipboard came to hold while the tab was hidden is in its first paint: the box and the notice
// are filled as the tab comes into view, before the event loop turns again.
TEST(ClipsTabUiTests, ATabComingIntoViewShowsTheClipboardAtOnce) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    popover.history.seed({clip("old", "copied before")});
    auto tab = popover.make<ClipsTab>();
    struct Case {
        void (ScriptedPasteboard::*hold)(std::string);
        QString inBox;
        const char* notice;
    };
    for (const auto& [hold, inBox, notice] : {Case{&ScriptedPasteboard::holdText, "copied while hidden", nullptr},
                                              Case{&ScriptedPasteboard::holdPassword, "", "passwordNotice"}}) {
        SCOPED_TRACE(inBox.toStdString());
        tab->hide();
        settle();
        (popover.pasteboard.*hold)("copied while hidden");
        tab->show();
        EXPECT_EQ(tab->composeBox()->editor()->toPlainText(), inBox);
        EXPECT_EQ(tab->notice() == nullptr ? QString() : tab->notice()->objectName(), QString(notice ? notice : ""));
        EXPECT_EQ(tab->clipList()->madeRows().size(), 1U);
    }
}

TEST(ClipsTabUiTests, APasswordIsSentOnlyWhenTheUserSaysSoAndNeverEntersTheHistory) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    popover.pasteboard.holdPassword("hunter2");
    auto tab = popover.make<ClipsTab>();  // coming into view finds the password
    ASSERT_NE(tab->notice(), nullptr);
    ASSERT_EQ(tab->notice()->objectName(), "passwordNotice");
    EXPECT_EQ(noticeTexts(*tab->notice()),
              (QStringList{"It was copied from a password manager, so FernLatch won't send it unless you say so.",
                           "Your clipboard holds a password"}));
    button(*tab->notice(), "Don't send")->click();
    settle();
    EXPECT_EQ(tab->notice(), nullptr);
    EXPECT_EQ(popover.model->composeText.value(), "");

    // Coming into view again raises it again; "Send anyway" sends what the clipboard holds at the click.
    tab->hide();
    tab->show();
    settle();
    ASSERT_NE(tab->notice(), nullptr);
    popover.pasteboard.holdPassword("");  // emptied since: refused like any empty text
    button(*tab->notice(), "Send anyway")->click();
    settle();
    EXPECT_EQ(tab->notice(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return popover.model->composeStatus.value().kind == Status::Case::failed; }));
    EXPECT_EQ(popover.model->composeStatus.value(), Status::failed("There's nothing to send."));
    settle();
    EXPECT_EQ(child<LineLimitedText>(*tab->composeBox(), "failed")->text(), "There's nothing to send.");
    EXPECT_TRUE(popover.history.clips().value().empty());
}

// The mark, the row and the notice agree once a phone's text arrives while the tab is open.
TEST(ClipsTabUiTests, APhonesTextArrivingWhileTheTabIsOpenTakesTheMark) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    popover.history.seed({clip("old", "copied before")});
    popover.pasteboard.holdText("copied before");
    auto tab = popover.make<ClipsTab>();
    settle();
    // The rows that carry the chip, as a screen reader names them.
    const auto marked = [&] {
        QStringList rows;
        for (const HistoryRow* row : tab->findChildren<HistoryRow*>()) {
            for (const QWidget* part : row->findChildren<QWidget*>()) {
                if (part->accessibleName() == "On clipboard") rows << row->spokenText();
            }
        }
        return rows;
    };
    ASSERT_EQ(marked().size(), 1);
    EXPECT_TRUE(marked().front().contains("copied before"));

    popover.clipboard.receive("Meet at six", "Pixel", std::string("key-a"));
    settle();
    ASSERT_NE(tab->notice(), nullptr);
    EXPECT_EQ(tab->notice()->objectName(), "textNotice");
    ASSERT_EQ(marked().size(), 1);
    EXPECT_TRUE(marked().front().contains("Meet at six")) << marked().front().toStdString();
}

TEST(ClipsTabUiTests, TheNewestClipWithTheClipboardsTextIsMarkedAndCopyAgainMovesTheMark) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    popover.home.preferences->setDisplayName("Work phone", "key-a");
    popover.history.seed({clip("new", "same"), clip("mid", "other", Clip::Direction::outgoing), clip("old", "same")});
    popover.pasteboard.holdText("same");
    auto tab = popover.make<ClipsTab>();
    // Which rows carry the chip, newest first.
    const auto chips = [&] {
        std::vector<bool> marked;
        for (const HistoryRow* row : tab->findChildren<HistoryRow*>()) {
            bool chip = false;
            for (const QWidget* part : row->findChildren<QWidget*>())
                chip = chip || part->accessibleName() == "On clipboard";
            marked.push_back(chip);
        }
        return marked;
    };
    EXPECT_EQ(chips(), (std::vector<bool>{true, false, false}));
    QStringList lines;
    for (const HistoryRow* row : tab->findChildren<HistoryRow*>()) lines << row->secondLine();
    EXPECT_EQ(lines, (QStringList{"From Work phone \u00B7 just now", "To Work phone \u00B7 just now",
                                  "From Work phone \u00B7 just now"}));

    auto rows = tab->findChildren<HistoryRow*>();
    QAbstractButton* copyAgain = nullptr;
    for (QAbstractButton* found : rows[1]->findChildren<QAbstractButton*>()) {
        if (found->accessibleName().startsWith("Copy again: ")) copyAgain = found;
    }
    ASSERT_NE(copyAgain, nullptr);
    copyAgain->click();
    settle();
    EXPECT_EQ(popover.pasteboard.writes, std::vector<std::string>{"other"});
    EXPECT_EQ(chips(), (std::vector<bool>{false, true, false}));
    // What was copied from the history is not offered in the compose box.
    popover.model->composeText = "";
    tab->hide();
    tab->show();
    settle();
    EXPECT_EQ(popover.model->composeText.value(), "");
}

// Copies in other programs make a row again only when the mark moves to it or from it, so a burst of them
// costs the list nothing and a row the user is on stays.
TEST(ClipsTabUiTests, ACopyElsewhereMakesARowAgainOnlyWhenTheMarkMovesToOrFromIt) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    popover.history.seed({clip("new", "second"), clip("old", "first")});
    popover.pasteboard.holdText("copied elsewhere");
    auto tab = popover.make<ClipsTab>();
    settle();
    struct Step {
        std::string copied;
        std::vector<bool> rowsKept;  // newest first
        QString marked;              // the row with the chip, empty for none
    };
    const Step steps[] = {
        {"copied elsewhere again", {true, true}, {}},
        {"first", {true, false}, "first"},
        {"first", {true, true}, "first"},
        {"second", {false, false}, "second"},
        {"and elsewhere", {false, true}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.copied);
        std::vector<QPointer<QWidget>> rows;
        for (const auto& [index, row] : tab->clipList()->madeRows()) rows.emplace_back(row);
        popover.pasteboard.holdText(step.copied);
        settle();
        std::vector<bool> kept;
        for (const QPointer<QWidget>& row : rows) kept.push_back(!row.isNull());
        EXPECT_EQ(kept, step.rowsKept);
        QString marked;
        for (const HistoryRow* shown : tab->findChildren<HistoryRow*>()) {
            for (const QWidget* part : shown->findChildren<QWidget*>()) {
                if (part->accessibleName() == "On clipboard") marked = shown->spokenText();
            }
        }
        EXPECT_EQ(marked.isEmpty(), step.marked.isEmpty());
        EXPECT_TRUE(marked.contains(step.marked)) << marked.toStdString();
    }
}

TEST(ClipsTabUiTests, TheListShowsUpToFourRowsAndScrollsBeyond) {
    for (const auto& [count, height, scrolls] :
         std::vector<std::tuple<int, int, bool>>{{1, 50, false}, {4, 200, false}, {10, 200, true}}) {
        PopoverViews popover({phone("key-a", 1, "Pixel")});
        std::vector<Clip> clips;
        for (int i = 0; i < count; ++i) clips.push_back(clip(std::to_string(i), "text " + std::to_string(i)));
        popover.history.seed(clips);
        auto tab = popover.make<ClipsTab>();
        ASSERT_NE(tab->clipList(), nullptr);
        EXPECT_EQ(tab->clipList()->height(), height) << count;
        EXPECT_EQ(tab->clipList()->verticalScrollBar()->maximum() > 0, scrolls) << count;
    }
}

TEST(ClipsTabUiTests, TenThousandClipsMakeRowsOnlyForTheClipsInViewAndNoneWhileHidden) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    std::vector<Clip> clips;
    for (int i = 0; i < 10'000; ++i) clips.push_back(clip(std::to_string(i), "text " + std::to_string(i)));
    popover.history.seed(clips);
    auto tab = popover.make<ClipsTab>();
    // The rows in view and one beyond each edge.
    const auto rows = [&] { return tab->findChildren<HistoryRow*>().size(); };
    EXPECT_EQ(rows(), ClipsTab::visibleRows + 2);
    tab->clipList()->verticalScrollBar()->setValue(tab->clipList()->verticalScrollBar()->maximum());
    EXPECT_EQ(rows(), ClipsTab::visibleRows + 1);
    EXPECT_EQ(tab->findChildren<HistoryRow*>().last()->secondLine(), "From Pixel \u00B7 just now");

    // Hidden, the tab leaves its rows as they were; shown again, it shows the history of the moment.
    tab->hide();
    clips.insert(clips.begin(), clip("new", "the newest", Clip::Direction::outgoing));
    popover.history.seed(clips);
    settle();
    EXPECT_EQ(tab->clipList()->count(), 10'000U);
    tab->show();
    EXPECT_EQ(tab->clipList()->count(), 10'001U);
    tab->clipList()->verticalScrollBar()->setValue(0);
    const auto firstRow = static_cast<HistoryRow*>(tab->clipList()->madeRows().at(0));
    EXPECT_EQ(firstRow->secondLine(), "To Pixel \u00B7 just now");
}

TEST(ClipsTabUiTests, ClearEmptiesTheHistoryAndItsFile) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    popover.history.seed({clip("1", "a"), clip("2", "b")});
    auto tab = popover.make<ClipsTab>();
    QWidget* clear = child(*tab, "clear");
    EXPECT_FALSE(clear->isHidden());
    static_cast<QAbstractButton*>(clear)->click();
    settle();
    EXPECT_TRUE(popover.history.clips().value().empty());
    EXPECT_TRUE(clear->isHidden());
    EXPECT_EQ(child<QLabel>(*tab, "emptyClips")->text(), "Text you send or receive shows up here.");
    const auto file = popover.home.folders().clipsFile();
    ASSERT_TRUE(waitUntil([&] {
        std::ifstream in(file);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return content == "[]";
    }));
}

TEST(ClipsTabUiTests, CtrlReturnAnywhereInTheTabSendsTheComposedText) {
    PeerRecord unreachable = phone("key-a", 1, "Pixel");
    unreachable.peer_ip = "127.0.0.1";  // the send stays on this machine
    unreachable.peer_port = 1;
    PopoverViews popover({unreachable});
    popover.history.seed({clip("1", "an older text")});
    auto tab = std::make_unique<ClipsTab>(popover.environment());
    tab->resize(360, tab->sizeHint().height());
    tab->show();  // on the screen: shortcuts belong to the active window
    tab->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab.get(), waitMs));
    popover.model->composeText = "from the tab";
    settle();

    QWidget* elsewhere = tab->clipList();  // the history list, not the editor
    ASSERT_NE(elsewhere, nullptr);
    elsewhere->setFocus();
    settle();
    QTest::keyClick(elsewhere, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(popover.model->composeStatus.value(), Status::sending());
    ASSERT_TRUE(waitUntil([&] { return popover.model->composeStatus.value().kind != Status::Case::sending; }));
}

// On a Wayland desktop the toolkit's own copy may be one the desktop refused: the paste key pastes what the
// clipboard holds.
TEST(ComposeBoxUiTests, ThePasteKeyPastesWhatTheClipboardHoldsNotTheToolkitsCopy) {
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto tab = popover.make<ClipsTab>();
    settle();
    QGuiApplication::clipboard()->setText("the toolkit's own copy");
    popover.pasteboard.holdText("what the desktop holds");
    QPlainTextEdit* editor = tab->composeBox()->editor();
    editor->clear();
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), "what the desktop holds");
}

TEST(ComposeBoxUiTests, TheSendButtonsTitleNamesThePhoneUpToTwelveCharacters) {
    EXPECT_EQ(ComposeBox::sendTitle("your phone"), "Send to your phone");
    EXPECT_EQ(ComposeBox::sendTitle("Pixel 8 Pro!"), "Send to Pixel 8 Pro!");
    EXPECT_EQ(ComposeBox::sendTitle("Pixel 8 Pro 2"), "Send");
    EXPECT_EQ(
        ComposeBox::sendTitle("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"),
        "Send to e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301");
}

TEST(ComposeBoxUiTests, TheBoxFollowsTheModelAndCtrlReturnSendsOnlyWhileSendIsEnabled) {
    PeerRecord unreachable = phone("key-a", 1, "Pixel");
    unreachable.peer_ip = "127.0.0.1";  // a send may start: it stays on this machine
    unreachable.peer_port = 1;
    PopoverViews popover({unreachable});
    auto box = std::make_unique<ComposeBox>(popover.environment(), "Pixel");
    box->setAttribute(Qt::WA_DontShowOnScreen);
    box->resize(336, box->sizeHint().height());
    box->show();
    settle();
    EXPECT_EQ(box->editor()->placeholderText(), "Copy something, or type here");
    EXPECT_EQ(box->editor()->accessibleName(), "Text to send");
    EXPECT_EQ(box->sendButton()->text(), "Send to Pixel");
    EXPECT_FALSE(box->sendButton()->isEnabled());
    EXPECT_EQ(box->status()->objectName(), "ready");
    EXPECT_EQ(static_cast<QLabel*>(box->status())->text(), "Ctrl+Alt+C sends from any\u00A0app");

    box->editor()->setFocus();
    QTest::keyClick(box->editor(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_EQ(popover.model->composeStatus.value(), Status::ready()) << "nothing to send";

    QTest::keyClicks(box->editor(), " ");
    settle();
    EXPECT_EQ(popover.model->composeText.value(), " ");
    EXPECT_TRUE(box->sendButton()->isEnabled()) << "blanks are text";

    // The button's fill: dimmed for want of text, full while a send runs, though it takes no clicks then.
    const auto fill = [&] { return ostrel::testing::renderAt(*box->sendButton(), 1.0, Qt::white).pixelColor(8, 14); };
    popover.model->composeStatus = Status::sending();
    settle();
    EXPECT_EQ(box->status()->objectName(), "sending");
    EXPECT_FALSE(box->sendButton()->isEnabled());
    EXPECT_EQ(fill(), Theme::accent.resolved());
    popover.model->composeText = "";
    settle();
    EXPECT_NE(fill(), Theme::accent.resolved());
    popover.model->composeText = " ";
    settle();
    QTest::keyClicks(box->editor(), "x");
    settle();
    EXPECT_EQ(popover.model->composeStatus.value(), Status::sending()) << "an edit leaves a send alone";

    popover.model->composeStatus = Status::sent("Pixel");
    settle();
    EXPECT_EQ(box->status()->objectName(), "sent");
    EXPECT_TRUE(labels(*box->status()).contains("Sent to Pixel"));
    popover.model->composeStatus = Status::failed("Couldn't reach Pixel. Check that it's on the same Wi-Fi.");
    settle();
    const auto* reason = static_cast<LineLimitedText*>(box->status());
    EXPECT_EQ(reason->text(), "Couldn't reach Pixel. Check that it's on the same Wi-Fi.");
    EXPECT_EQ(reason->lines(60).size(), 2) << "cut after the second line";
    QTest::keyClicks(box->editor(), "y");
    settle();
    EXPECT_EQ(popover.model->composeStatus.value(), Status::ready());

    // The model refilling the box shows in the editor; Ctrl+Return then sends the text.
    popover.model->composeText = "";
    popover.model->composeText = "from the model";
    settle();
    EXPECT_EQ(box->editor()->toPlainText(), "from the model");
    QTest::keyClick(box->editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(popover.model->composeStatus.value(), Status::sending());
    EXPECT_EQ(box->editor()->toPlainText(), "from the model");
    ASSERT_TRUE(waitUntil([&] { return popover.model->composeStatus.value().kind != Status::Case::sending; }));

    popover.home.preferences->clipHotkey = HotkeyCombo{0, 0x1100};
    popover.model->composeStatus = Status::ready();
    settle();
    EXPECT_EQ(static_cast<QLabel*>(box->status())->text(), "Ctrl+Super+A sends from any\u00A0app");
}

// The caption names the send-clipboard key only where one reaches the program; elsewhere the command a
// desktop shortcut can run, and it follows the route as the desktop answers.
TEST(ComposeBoxUiTests, TheKeysCaptionNamesABoundKeyElseTheCommand) {
    struct Route : KeyRoute {
        void useOwnKeys(const HotkeyCombo&, bool) override {}
        void useDesktop(const HotkeyCombo&, const HotkeyCombo&, std::function<void(const QString&)>,
                        std::function<void()>) override {}
        void change() override {}
        bool readsSelection() const override { return false; }
        void show(const State& state) { state_ = state; }
    } route;
    PopoverViews popover;
    PopoverEnvironment environment = popover.environment();
    environment.keyRoute = &route;
    auto box = std::make_unique<ComposeBox>(environment, "Pixel 8 Pro");
    box->setAttribute(Qt::WA_DontShowOnScreen);
    box->show();
    using Kind = KeyRoute::Kind;
    const struct {
        KeyRoute::State state;
        QString caption;
    } cases[] = {
        {{.kind = Kind::grabs}, "Ctrl+Alt+C sends from any\u00A0app"},
        {{.kind = Kind::portal, .popoverTrigger = "Ctrl+Alt+A", .clipTrigger = "Super+V"},
         "Super+V sends from any\u00A0app"},
        {{.kind = Kind::portal, .popoverTrigger = "Ctrl+Alt+A"}, "fernlatch --send-clipboard sends from any\u00A0app"},
        {{.kind = Kind::portal, .clipTrigger = ""}, "fernlatch --send-clipboard sends from any\u00A0app"},
        {{.kind = Kind::commands}, "fernlatch --send-clipboard sends from any\u00A0app"},
    };
    for (const auto& each : cases) {
        route.show(each.state);
        settle();
        EXPECT_EQ(static_cast<QLabel*>(box->status())->text(), each.caption);
        // As tall as the popover's column makes it: the command, too, is shown whole.
        const int height = box->heightForWidth(336);
        box->resize(336, height > 0 ? height : box->sizeHint().height());
        settle();
        EXPECT_EQ(fernlatch::testing::cutTexts(*box), QStringList()) << each.caption.toStdString();
    }
}

// The caption beside "Send to …" names the key in full, however long the key's name and the phone's.
TEST(ComposeBoxUiTests, TheKeysCaptionIsShownWholeBesideALongSendButton) {
    for (const HotkeyCombo keys :
         {HotkeyCombo::clipboardDefault(),
          HotkeyCombo{8, HotkeyCombo::control | HotkeyCombo::option | HotkeyCombo::shift | HotkeyCombo::command}}) {
        PopoverViews popover({phone("key-a", 1, "Pixel 8 Pro")});
        popover.home.preferences->clipHotkey = keys;
        auto box = std::make_unique<ComposeBox>(popover.environment(), "Pixel 8 Pro");
        box->setAttribute(Qt::WA_DontShowOnScreen);
        // As tall as the popover's column makes it at that width.
        const int height = box->heightForWidth(336);
        box->resize(336, height > 0 ? height : box->sizeHint().height());
        box->show();
        settle();
        EXPECT_EQ(fernlatch::testing::cutTexts(*box), QStringList()) << keys.text();
    }
}

}  // namespace
}  // namespace fernlatch::menu
