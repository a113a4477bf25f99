/*
 * Checks HistoryRow and ProgressBar, chiefly how they look and what they tell assistive
 * technology. A HistoryRow shows a title, a second line ending in a relative age, an optional chip
 * and a single action. It reads the time through an injected clock, so the test can move time
 * forward and fire the row's refresh timer by hand. Further tests check hover painting, accessible
 * naming, including rows inside a LazyRowList, and the bar's spoken percent, its stub at zero, its
 * animation and how often it repaints.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

#include "DesignTesting.h"
#include "FernLatchMenu/DesignSystem/HistoryRow.h"
#include "FernLatchMenu/DesignSystem/IconButton.h"
#include "FernLatchMenu/DesignSystem/LazyRowList.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/ProgressBar.h"
#include "Ostrel/ElidedLabel.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

using namespace testing;
using namespace std::chrono_literals;

// A fixed receive time, 09:00 UTC on 5 March 2024, that all the ages here are measured from.
const Format::Date received = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 9h;

// Fixture around one HistoryRow. now starts 10 s after receipt, so the age first reads "just now";
// actions counts calls to the row's action.
struct Row {
    Format::Date now = received + 10s;
    int actions = 0;
    HistoryRow* row;

    // Both lambdas refer back to this Row, so the clock the row reads follows later changes to
    // now, and clicks add to actions.
    explicit Row(const std::optional<QString>& chip, const QString& title = "holiday.jpeg")
        : row(new HistoryRow(
              new QWidget, title, "From Pixel 8 · 2.4 MB", received, chip, "magnifyingglass", "Show in Folder",
              [this] { ++actions; }, [this] { return now; })) {}
    // The row is made without a parent widget, so the fixture deletes it.
    ~Row() { delete row; }
};

TEST(HistoryRowUi, ShowsTheAgeAndWorksItOutAgainEveryMinute) {
    Row entry(std::nullopt);
    layOut(*entry.row, QSize(360, 50));
    EXPECT_EQ(entry.row->height(), 50);
    // The second line is the detail text, then " · ", then the age.
    EXPECT_EQ(entry.row->secondLine(), "From Pixel 8 · 2.4 MB · just now");

    // The refresh timer is found by its object name, "ageRefresh".
    auto* timer = entry.row->findChild<QTimer*>("ageRefresh");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->intervalAsDuration(), 60s);
    entry.now = received + 5min;
    EXPECT_EQ(entry.row->secondLine(), "From Pixel 8 · 2.4 MB · just now");  // no new data, no new text yet
    // Emitting timeout directly runs the refresh without waiting a minute; the text changes only
    // then, not when the clock moves.
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(entry.row->secondLine(), "From Pixel 8 · 2.4 MB · 5 min ago");
}

TEST(HistoryRowUi, PutsTheChipBeforeTheSecondLineOnlyWhenThereIsOne) {
    Row plain(std::nullopt);
    Row chipped(QString("On clipboard"));
    layOut(*plain.row, QSize(360, 50));
    layOut(*chipped.row, QSize(360, 50));
    // lineOf finds the second-line label by matching its text; titleOf takes the first ElidedLabel
    // child to be the title.
    const auto lineOf = [](const HistoryRow& row) {
        for (auto* label : row.findChildren<ostrel::ElidedLabel*>()) {
            if (label->text() == row.secondLine()) return label;
        }
        return static_cast<ostrel::ElidedLabel*>(nullptr);
    };
    const auto titleOf = [](const HistoryRow& row) { return row.findChildren<ostrel::ElidedLabel*>().at(0); };
    EXPECT_EQ(lineOf(*plain.row)->x(), titleOf(*plain.row)->x());
    const QWidget* chip = nullptr;
    for (QWidget* widget : chipped.row->findChildren<QWidget*>()) {
        if (widget->accessibleName() == "On clipboard") chip = widget;
    }
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->x(), titleOf(*chipped.row)->x());
    // A chip pushes the second line to its right with a 6 pt gap; QRect's right() is inclusive,
    // hence the + 1.
    EXPECT_EQ(lineOf(*chipped.row)->x(), chip->geometry().right() + 1 + 6);
}

TEST(HistoryRowUi, CutsALongTitleInItsMiddleAndRunsItsOneAction) {
    // At 300 pt the title is cut in the middle, keeping its start and its ".jpeg" ending around a
    // U+2026 ellipsis.
    Row entry(std::nullopt, "A very long name of a photo taken on a summer holiday by the sea.jpeg");
    layOut(*entry.row, QSize(300, 50));
    const QString shown = entry.row->findChildren<ostrel::ElidedLabel*>().at(0)->shownText();
    EXPECT_TRUE(shown.startsWith("A very")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".jpeg")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));

    auto* action = entry.row->findChild<IconButton*>();
    ASSERT_NE(action, nullptr);
    // The button's accessible name joins its label and the full, uncut title with ": ".
    EXPECT_EQ(accessible(action)->text(QAccessible::Name),
              "Show in Folder: A very long name of a photo taken on a summer holiday by the sea.jpeg")
        << "named with the row it acts on";
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(entry.actions, 1);
}

TEST(HistoryRowUi, LightsUpWhileThePointerIsOverIt) {
    AppearanceScope light(Appearance::light);
    Row entry(std::nullopt);
    layOut(*entry.row, QSize(360, 50));
    // Renders at 2× over the window colour; (200, 3) is a gap between children where only the
    // row's own background shows.
    const QColor background = Theme::windowBg.resolved();
    const QPointF gap(200, 3);
    expectNear(pixelAt(renderAt(*entry.row, 2.0, background), gap), background);
    // A synthetic enter event is enough to set the hover state, without moving a real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(entry.row, &enter);
    EXPECT_TRUE(entry.row->isHovering());
    // While hovered, the gap shows the control colour blended with the background at 0.6; the
    // leave event below restores the plain background.
    expectNear(pixelAt(renderAt(*entry.row, 2.0, background), gap), blend(Theme::control.resolved(), background, 0.6));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(entry.row, &leave);
    expectNear(pixelAt(renderAt(*entry.row, 2.0, background), gap), background);
}

TEST(ProgressBarUi, ReadsTheWholePercentToAssistiveTechnology) {
    const struct {
        double fraction;
        const char* spoken;
    } cases[] = {
        {0.999, "99 percent"}, {0, "0 percent"}, {0.29, "29 percent"}, {0.5, "50 percent"}, {1, "100 percent"}};
    for (const auto& c : cases) EXPECT_EQ(ProgressBar::accessibleValue(c.fraction), c.spoken) << c.fraction;

    // The accessible name set on the bar is reported as is, alongside the role and the value text.
    ProgressBar bar;
    bar.setAccessibleName("Sending 2 files to Pixel");
    bar.setFraction(0.999);
    QAccessibleInterface* reader = accessible(&bar);
    EXPECT_EQ(reader->role(), QAccessible::ProgressBar);
    EXPECT_EQ(reader->text(QAccessible::Name), "Sending 2 files to Pixel");
    EXPECT_EQ(reader->text(QAccessible::Value), "99 percent");
    // The value a reader asks for with its bounds, which the desktop's accessibility bus carries.
    QAccessibleValueInterface* value = reader->valueInterface();
    ASSERT_NE(value, nullptr);
    // The value interface reports whole percents between 0 and 100, and it follows later
    // setFraction calls.
    EXPECT_EQ(value->currentValue().toLongLong(), 99);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    bar.setFraction(0.29);
    EXPECT_EQ(value->currentValue().toLongLong(), 29);
}

// A reader hears a row as one list item named by what it shows, holding its button alone; in a lazy list
// the rows made are that list's items, in order.
TEST(HistoryRowUi, IsReadAsANamedItemOfItsList) {
    // With a chip, the name lists title, chip, the detail's parts split at " · ", then the age,
    // all joined by ", ".
    Row entry(QString("On clipboard"));
    layOut(*entry.row, QSize(360, 50));
    QAccessibleInterface* item = accessible(entry.row);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(item->text(QAccessible::Name), "holiday.jpeg, On clipboard, From Pixel 8, 2.4 MB, just now");
    ASSERT_EQ(item->childCount(), 1);
    EXPECT_EQ(item->child(0)->object(), entry.row->findChild<IconButton*>());
    EXPECT_EQ(item->child(0)->parent()->object(), entry.row);

    // Each made row is a HistoryRow named after its index, built without a clock argument; at two
    // rows high with ten entries, only some indexes are made.
    LazyRowList list(HistoryRow::rowHeight, [](std::size_t index) {
        return new HistoryRow(new QWidget, QString("clip %1").arg(index), "To Pixel", received, std::nullopt,
                              "doc.on.doc", "Copy again", [] {});
    });
    list.setAccessibleName("Recent clips");
    list.resize(360, 2 * HistoryRow::rowHeight);
    list.show();
    list.reset(10);
    QAccessibleInterface* reader = accessible(&list);
    EXPECT_EQ(reader->role(), QAccessible::List);
    EXPECT_EQ(reader->text(QAccessible::Name), "Recent clips");
    // The list's accessible children are exactly the rows it has made.
    ASSERT_EQ(reader->childCount(), static_cast<int>(list.madeRows().size()));
    for (int i = 0; i < reader->childCount(); ++i) {
        QAccessibleInterface* row = reader->child(i);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_TRUE(row->text(QAccessible::Name).startsWith(QString("clip %1, To Pixel, ").arg(i)));
        // Each item reports the list itself as its parent and sits at its own index there.
        EXPECT_EQ(row->parent(), reader) << "an item of the list, not of its viewport";
        EXPECT_EQ(reader->indexOfChild(row), i);
    }
}

// With motion turned off, a 200 × 6 bar at fraction 0 still fills 6 pt, as wide as it is tall.
TEST(ProgressBarUi, KeepsASixPointStubAtZeroAndJumpsWithReducedMotion) {
    AppearanceScope light(Appearance::light);
    MotionScope reduced(false);
    ProgressBar bar;
    layOut(bar, QSize(200, 6));
    EXPECT_EQ(bar.height(), 6);
    bar.setFraction(0);
    EXPECT_EQ(bar.fillWidth(), 6);
    const QImage stub = renderAt(bar, 2.0, Qt::white);
    // (3, 3) lies inside the stub and shows the accent colour; (100, 3) is bare track in the
    // control colour.
    expectNear(pixelAt(stub, {3, 3}), Theme::accent.resolved());
    expectNear(pixelAt(stub, {100, 3}), Theme::control.resolved());

    // Without motion the new fraction shows at once: 0.5 of 200 is 100.
    bar.setFraction(0.5);
    EXPECT_FALSE(bar.isAnimating());
    EXPECT_EQ(bar.shownFraction(), 0.5);
    EXPECT_EQ(bar.fillWidth(), 100);
}

// With motion allowed, setFraction starts an animation, and the shown fraction trails the target
// until it ends.
TEST(ProgressBarUi, SlidesToANewFractionWhenMotionIsAllowed) {
    MotionScope animated(true);
    ProgressBar bar;
    layOut(bar, QSize(200, 6));
    bar.setFraction(0.8);
    EXPECT_TRUE(bar.isAnimating());
    EXPECT_LT(bar.shownFraction(), 0.8);
    // Waits for the animation to finish; it then lands exactly on the target.
    EXPECT_TRUE(waitUntil([&] { return !bar.isAnimating(); }));
    EXPECT_DOUBLE_EQ(bar.shownFraction(), 0.8);
}

// The bar is shown and settled at half before counting starts, so the first paint is not counted.
TEST(ProgressBarUi, RepaintsOnlyWhenTheFillReachesAnotherPixel) {
    MotionScope reduced(false);
    ProgressBar bar;
    bar.resize(200, 6);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar, waitMs));
    bar.setFraction(0.5);
    QApplication::processEvents();
    // Counts paint events only; returning false lets each one through to the bar.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++count;
            return false;
        }
    } paints;
    bar.installEventFilter(&paints);
    // pixel is one device pixel in logical units.
    const qreal pixel = 1 / bar.devicePixelRatioF();
    // Moving by a fifth of a device pixel paints nothing. Moving 2 px paints once. Going from 2 to
    // 2.3 px stays on the same whole device pixel and paints nothing. Going back to 100 paints
    // once more.
    const struct {
        qreal fillWidth;
        int paintsAfter;
    } steps[] = {{100 + pixel / 5, 0}, {100 + pixel * 2, 1}, {100 + pixel * 2.3, 1}, {100, 2}};
    for (const auto& step : steps) {
        bar.setFraction(step.fillWidth / 200);
        QApplication::processEvents();
        EXPECT_EQ(paints.count, step.paintsAfter) << step.fillWidth;
    }
    EXPECT_EQ(bar.fillWidth(), 100);
}

}  // namespace
}  // namespace fernlatch::menu
