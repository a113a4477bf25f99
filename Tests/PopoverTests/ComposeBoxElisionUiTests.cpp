// The compose box with a text longer than its editor holds: what the editor shows, what the caption says,
// what Send sends, and what an edit leaves.
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "FernLatchMenu/Popover/ComposeBox.h"
#include "Ostrel/ButtonStyles.h"
#include "PopoverTests/PopoverViewTesting.h"

namespace fernlatch::menu {
namespace {

using testing::phone;
using testing::PopoverViews;
using testing::settle;

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t round = 0; round < times; ++round) text += piece;
    return text;
}

std::unique_ptr<ComposeBox> shownBox(PopoverViews& popover) {
    auto box = std::make_unique<ComposeBox>(popover.environment(), "Pixel");
    box->setAttribute(Qt::WA_DontShowOnScreen);
    box->resize(336, box->sizeHint().height());
    box->show();
    settle();
    return box;
}

QString caption(std::size_t shown, std::size_t whole) {
    return QString("The first %1 of %2 characters are shown. Send sends them all; an edit keeps only those shown.")
        .arg(QLocale().toString(shown), QLocale().toString(whole));
}

// The editor holds at most shownLimit characters, ending on a whole one; the model keeps the whole text,
// which is what Send sends.
TEST(ComposeBoxUiTests, ALongTextIsShownByItsStartWithACaptionAndKeptWhole) {
    constexpr std::size_t limit = ComposeBox::shownLimit;
    const std::string letters = repeated("\u00e4", limit - 1);
    struct Case {
        std::string text;
        std::string shown;
        QString caption;  // empty: hidden
    };
    const Case cases[] = {
        {letters + "\u00df", letters + "\u00df", {}},
        // The last character shown is two code points, and the one after it is not shown.
        {letters + "e\u0301\u00df", letters + "e\u0301", caption(limit, limit + 1)},
        {repeated("\u00e4\u00f6\u00fc\u00df", 25000), repeated("\u00e4\u00f6\u00fc\u00df", limit / 4),
         caption(limit, 100000)},
        {"short", "short", {}},
    };
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto box = shownBox(popover);
    for (const Case& shown : cases) {
        SCOPED_TRACE(shown.text.size());
        popover.model->composeText = shown.text;
        settle();
        EXPECT_EQ(box->editor()->toPlainText().toStdString(), shown.shown);
        EXPECT_EQ(box->elision()->isVisibleTo(box.get()) ? box->elision()->text() : QString(), shown.caption);
        EXPECT_EQ(popover.model->composeText.value(), shown.text) << "what Send sends";
        EXPECT_TRUE(box->sendButton()->isEnabled());
        EXPECT_FALSE(box->editor()->horizontalScrollBar()->isVisible()) << "lines wrap: nothing lies to the side";
    }
}

// An edit makes the text what the editor holds, and the box leaves the editor as the user left it, even
// beyond shownLimit characters; the model refilling the box elides its text again.
TEST(ComposeBoxUiTests, AnEditOfALongTextKeepsWhatTheEditorHolds) {
    const std::string start = repeated("\u00e4", ComposeBox::shownLimit);
    const std::string whole = start + repeated("\u00f6", 500);
    PopoverViews popover({phone("key-a", 1, "Pixel")});
    auto box = shownBox(popover);
    popover.model->composeText = whole;
    settle();

    box->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(box->editor(), "x");
    settle();
    EXPECT_EQ(popover.model->composeText.value(), start + "x");
    EXPECT_EQ(box->editor()->toPlainText().toStdString(), start + "x");
    EXPECT_FALSE(box->elision()->isVisibleTo(box.get()));
    EXPECT_EQ(box->editor()->textCursor().position(), box->editor()->document()->characterCount() - 1)
        << "the cursor stays where the user typed";

    box->editor()->insertPlainText(QString::fromStdString(repeated("\u00fc", 300)));
    settle();
    EXPECT_EQ(popover.model->composeText.value(), start + "x" + repeated("\u00fc", 300)) << "typed text is never cut";
    EXPECT_FALSE(box->elision()->isVisibleTo(box.get()));

    popover.model->composeText = whole;
    settle();
    EXPECT_EQ(box->editor()->toPlainText().toStdString(), start);
    EXPECT_TRUE(box->elision()->isVisibleTo(box.get()));
    box->editor()->selectAll();
    QTest::keyClick(box->editor(), Qt::Key_Delete);
    settle();
    EXPECT_EQ(popover.model->composeText.value(), "") << "emptying the editor empties the text";
    EXPECT_FALSE(box->sendButton()->isEnabled());
    EXPECT_FALSE(box->elision()->isVisibleTo(box.get()));
}

}  // namespace
}  // namespace fernlatch::menu
