/*
 * Drives the share picker through real input, with a window shown and active, and checks what it
 * hands over. PickerUnderTest wraps one SharePickerView in a ShareWindow and records each Send as
 * a list of keys and each Cancel as a count, so tests can press keys on the window and click rows
 * or buttons, then read those records. Rows are located through rows() and clicked in place;
 * keyboard input goes to the window. Further tests check heights, scrolling, focus marks, the
 * empty-list view and the provisional file type.
 */
#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Ostrel/ElidedLabel.h"
#include "Share/FileThumbnail.h"
#include "Share/PhoneRow.h"
#include "Share/SharePickerView.h"
#include "Share/ShareWindow.h"
#include "ShareTests/ShareTesting.h"
#include "SupportQt/FocusMarks.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::share {
namespace {

using fernlatch::testing::waitMs;

using fernlatch::testing::testPhones;
using ostrel::ElidedLabel;

// A picker in a window of its own, shown and active, recording what its buttons hand over.
class PickerUnderTest {
public:
    // Members are built in declaration order, so sent and cancels exist before window_ and
    // picker_, and the callbacks that write to them can fire as soon as the picker is built;
    // window_ is destroyed before them too.
    explicit PickerUnderTest(std::vector<ShareOutbox::SharePeer> peers)
        : picker_(new SharePickerView(
              QStringLiteral("report.pdf"), std::move(peers),
              [this](std::vector<std::string> keys) { sent.push_back(std::move(keys)); }, [this] { ++cancels; })) {
        window_.present(picker_, picker_->contentHeight());
        window_.showCentred();
        // The key presses in the tests reach the window only once it is active; a failure here is
        // reported but the test runs on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_, waitMs));
    }

    SharePickerView& operator*() const { return *picker_; }
    SharePickerView* operator->() const { return picker_; }
    // Keys go to the window rather than the picker, so Return and Escape pass through the window's
    // own focus and key handling.
    void press(Qt::Key key) { QTest::keyClick(&window_, key); }
    ShareWindow& window() { return window_; }

    std::vector<std::vector<std::string>> sent;
    int cancels = 0;

private:
    ShareWindow window_;
    SharePickerView* picker_;
};

void clickRow(SharePickerView& picker, std::size_t index) {
    // (200, 20) lies inside a 52-pixel-high card of the 400-pixel-wide picker, away from its
    // edges.
    QTest::mouseClick(picker.rows().at(index), Qt::LeftButton, {}, QPoint(200, 20));
}

TEST(SharePickerUiTests, HeightsFollowThePhoneCountUpToFourVisibleCards) {
    // One phone gives 196 and each more phone adds a 52-pixel card plus an 8-pixel gap (60), up to
    // four cards: 196 + 3 × 60 = 376. With no phones the notice needs 216, more than one card.
    const int expected[] = {216, 196, 256, 316, 376, 376, 376};
    for (int count = 0; count <= 6; ++count) {
        EXPECT_EQ(SharePickerView::contentHeightFor(static_cast<std::size_t>(count)), expected[count]) << count;
        SharePickerView picker(std::nullopt, testPhones(count), {}, {});
        EXPECT_EQ(picker.size(), QSize(400, expected[count])) << count;
    }
}

TEST(SharePickerUiTests, TheFirstPhoneStartsSelectedAndSendCountsTheSelection) {
    PickerUnderTest picker(testPhones(2));
    QAbstractButton* send = picker->sendButton();
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(picker->selected(), (std::set<std::string>{"key-1"}));
    EXPECT_TRUE(picker->rows()[0]->isOn());
    EXPECT_FALSE(picker->rows()[1]->isOn());
    EXPECT_EQ(send->text(), "Send");
    EXPECT_TRUE(send->isEnabled());

    // The first phone starts selected, so one more click makes two and the label counts them.
    clickRow(*picker, 1);
    EXPECT_EQ(send->text(), "Send to 2");
    EXPECT_TRUE(picker->rows()[1]->isOn());

    clickRow(*picker, 0);
    clickRow(*picker, 1);
    EXPECT_TRUE(picker->selected().empty());
    EXPECT_EQ(send->text(), "Send");
    EXPECT_FALSE(send->isEnabled());
    // With nothing selected, neither Return nor a click on the disabled button may send.
    picker.press(Qt::Key_Return);
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_TRUE(picker.sent.empty()) << "nothing is sent to no phone";
}

TEST(SharePickerUiTests, SendHandsOverTheKeysInListOrderWhateverTheClickOrder) {
    PickerUnderTest picker(testPhones(6));
    // Row 0 starts selected, so this click deselects it; selected are then rows 4, 1 and 5, three
    // in all.
    clickRow(*picker, 0);
    clickRow(*picker, 4);
    clickRow(*picker, 1);
    clickRow(*picker, 5);
    EXPECT_EQ(picker->sendButton()->text(), "Send to 3");

    QTest::mouseClick(picker->sendButton(), Qt::LeftButton);
    ASSERT_EQ(picker.sent.size(), 1u);
    // Keys come back in list order (2, 5, 6), not click order (5, 2, 6).
    EXPECT_EQ(picker.sent[0], (std::vector<std::string>{"key-2", "key-5", "key-6"}));
}

TEST(SharePickerUiTests, ReturnSendsAndEscapeCancels) {
    PickerUnderTest picker(testPhones(3));
    picker.press(Qt::Key_Return);
    // Return and Enter both send the default selection, the first phone.
    picker.press(Qt::Key_Enter);
    EXPECT_EQ(picker.sent, (std::vector<std::vector<std::string>>{{"key-1"}, {"key-1"}}));
    EXPECT_EQ(picker.cancels, 0);

    picker.press(Qt::Key_Escape);
    EXPECT_EQ(picker.cancels, 1);
    QTest::mouseClick(picker->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(picker.cancels, 2);
}

// The phones' cards draw themselves: Tab reaches each, selected or not, and each shows it has the focus, as
// the buttons do.
TEST(SharePickerUiTests, TabReachesEveryPhoneAndEveryControlShowsItHasTheFocus) {
    PickerUnderTest picker(testPhones(2));
    const QList<fernlatch::testing::FocusStop> stops = fernlatch::testing::tabRound(picker.window());
    const QStringList names = fernlatch::testing::stopNames(stops);
    for (const QAbstractButton* row : picker->rows())
        EXPECT_TRUE(names.contains(row->accessibleName())) << names.join(" | ").toStdString();
    // Every stop, rows and buttons alike, must draw a focus mark.
    for (const auto& stop : stops) EXPECT_TRUE(stop.marked) << stop.name.toStdString() << " shows no focus mark";
}

TEST(SharePickerUiTests, WithoutPhonesItSaysSoAndOnlyCancels) {
    PickerUnderTest picker(testPhones(0));
    EXPECT_EQ(picker->sendButton(), nullptr);
    EXPECT_TRUE(picker->rows().empty());
    QStringList texts;
    for (const QLabel* label : picker->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("No paired device")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Pair a phone in FernLatch, then try again.")) << texts.join(" | ").toStdString();

    // Without a Send button, Return cancels as Escape does, so cancels reaches 2.
    picker.press(Qt::Key_Return);
    picker.press(Qt::Key_Escape);
    EXPECT_EQ(picker.cancels, 2);
    EXPECT_TRUE(picker.sent.empty());
}

TEST(SharePickerUiTests, FromFivePhonesTheListScrollsAndShowsFourCards) {
    for (int count : {4, 5, 6}) {
        SCOPED_TRACE(count);
        PickerUnderTest picker(testPhones(count));
        auto* list = picker->findChild<QScrollArea*>(QStringLiteral("phoneList"));
        ASSERT_NE(list, nullptr);
        // Four cards and three gaps: 208 + 24 = 232, for any count from four up.
        EXPECT_EQ(list->height(), 4 * 52 + 3 * 8);
        EXPECT_EQ(list->verticalScrollBarPolicy(), count > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // Each card beyond four adds 60 of scrolling: 0 for four, 60 for five, 120 for six.
        EXPECT_EQ(list->verticalScrollBar()->maximum(), (count - 4) * (52 + 8));
        EXPECT_EQ(list->viewport()->width(), list->width()) << "the scroll bar lies over the cards";
        for (std::size_t i = 0; i < picker->rows().size(); ++i) {
            EXPECT_EQ(picker->rows()[i]->accessibleName(), QString("Phone %1").arg(i + 1)) << "list order";
        }
    }
}

TEST(SharePickerUiTests, APhoneWithoutSubtitleShowsOneCentredLine) {
    auto peers = testPhones(2);
    peers[1].subtitle.clear();
    PickerUnderTest picker(peers);
    const auto withSubtitle = picker->rows()[0]->findChildren<ElidedLabel*>();
    const auto without = picker->rows()[1]->findChildren<ElidedLabel*>();
    ASSERT_EQ(withSubtitle.size(), 2);
    ASSERT_EQ(without.size(), 1);
    EXPECT_EQ(without[0]->text(), "Phone 2");
    const QRect line = without[0]->geometry();
    // The single line sits centred on the 52-pixel card, at 26 within one pixel.
    EXPECT_NEAR(line.center().y(), 52 / 2, 1);
}

// Only the text after the last dot counts: archive.tar.gz is gzip. README and "..." give no known
// type, while a bare "pdf" is still read as a PDF.
TEST(SharePickerUiTests, TheProvisionalThumbnailFollowsTheNamesLastExtension) {
    const struct {
        std::optional<QString> name;
        const char* type;
    } cases[] = {
        {std::nullopt, "application/octet-stream"},
        {QStringLiteral("photo.jpeg"), "image/jpeg"},
        {QStringLiteral("archive.tar.gz"), "application/gzip"},
        {QStringLiteral("README"), "application/octet-stream"},
        {QStringLiteral("..."), "application/octet-stream"},
        {QStringLiteral("pdf"), "application/pdf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileThumbnail::typeForName(c.name), c.type) << c.name.value_or("(none)").toStdString();
    }
}

}  // namespace
}  // namespace fernlatch::share
