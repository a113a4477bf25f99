/*
 * Checks the design system's button controls through rendered pixels, accessibility interfaces and
 * simulated clicks. The SegmentedTabs tests bind the control to a BoundTab. Its getter and setter
 * let a test see every value the control stores, and let it change the value behind the control's
 * back before calling refresh. Each test lays the widget out at a fixed size and renders at scale
 * 2 with AppearanceScope pinning light or dark. It then compares selection, geometry or sampled
 * pixels against the palette's resolved colours.
 */
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DesignTesting.h"
#include "FernLatchMenu/DesignSystem/IconButton.h"
#include "FernLatchMenu/DesignSystem/LinkButton.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/SegmentedTabs.h"
#include "FernLatchMenu/DesignSystem/SelectableButton.h"

namespace fernlatch::menu {
namespace {

using namespace testing;

// Holds the value a SegmentedTabs control reads and records each value it writes, in order, so a
// test can tell a write from a read.
struct BoundTab {
    QString value;
    std::vector<QString> writes;

    // The lambdas capture this, so the BoundTab must outlive the control given this Selection.
    // Each test declares the BoundTab before the control, so it is destroyed after it.
    SegmentedTabs::Selection binding() {
        return {[this] { return value; },
                [this](const QString& tab) {
                    // Recording before assigning keeps every write even when the value does not
                    // change, which the repeated-click check depends on.
                    writes.push_back(tab);
                    value = tab;
                }};
    }
};

// Collects each segment's selected flag in segment order and expects the accessible state to
// agree, so every selection check also covers what assistive technology reads.
std::vector<bool> selectedStates(const SegmentedTabs& tabs) {
    std::vector<bool> states;
    for (SelectableButton* segment : tabs.segments()) {
        states.push_back(segment->isSelected());
        EXPECT_EQ(accessible(segment)->state().selected, segment->isSelected());
    }
    return states;
}

TEST(SegmentedTabsUi, ReadsAndWritesOnlyTheCallersValue) {
    BoundTab tab{"files", {}};
    SegmentedTabs tabs({{"files", "Files"}, {"clips", "Clips"}}, tab.binding());
    layOut(tabs, QSize(300, tabs.sizeHint().height()));
    EXPECT_EQ(selectedStates(tabs), (std::vector<bool>{true, false}));

    // Clicking the second segment should store its value "clips" through the setter.
    QTest::mouseClick(tabs.segments()[1], Qt::LeftButton);
    EXPECT_EQ(tab.value, "clips");
    EXPECT_EQ(selectedStates(tabs), (std::vector<bool>{false, true}));
    // Clicking the selected segment stores its value again.
    QTest::mouseClick(tabs.segments()[1], Qt::LeftButton);
    EXPECT_EQ(tab.writes, (std::vector<QString>{"clips", "clips"}));

    // A change made elsewhere shows at the next refresh; a value no segment has selects none.
    tab.value = "files";
    tabs.refresh();
    EXPECT_EQ(selectedStates(tabs), (std::vector<bool>{true, false}));
    // This differs from "clips" only in case, and the test expects no segment selected, so the
    // match is case-sensitive.
    tab.value = "CLIPS";
    tabs.refresh();
    EXPECT_EQ(selectedStates(tabs), (std::vector<bool>{false, false}));
    // Clicking still writes when no segment was selected beforehand.
    QTest::mouseClick(tabs.segments()[0], Qt::LeftButton);
    EXPECT_EQ(tab.value, "files");
}

TEST(SegmentedTabsUi, SegmentsShareTheWidthAndAreNamedButtons) {
    BoundTab tab{"files", {}};
    SegmentedTabs tabs({{"files", "Files"}, {"clips", "Clips"}}, tab.binding());
    layOut(tabs, QSize(300, tabs.sizeHint().height()));
    // Segments are 28 tall at y 2, so 2 + 28 + 2 = 32.
    EXPECT_EQ(tabs.height(), 32);
    // Width 300 minus a 2 pt inset on each side leaves 296. With a 2 pt gap that is (296 - 2) / 2
    // = 147 per segment, so the second starts at 2 + 147 + 2 = 151 and ends at 298.
    EXPECT_EQ(tabs.segments()[0]->geometry(), QRect(2, 2, 147, 28));
    EXPECT_EQ(tabs.segments()[1]->geometry(), QRect(151, 2, 147, 28));
    QAccessibleInterface* clips = accessible(tabs.segments()[1]);
    EXPECT_EQ(clips->role(), QAccessible::Button);
    EXPECT_EQ(clips->text(QAccessible::Name), "Clips");
    // No accessible children: the segment's title is exposed only as the button's name.
    EXPECT_EQ(clips->childCount(), 0);

    BoundTab only{"files", {}};
    SegmentedTabs single({{"files", "Files"}}, only.binding());
    layOut(single, QSize(300, single.sizeHint().height()));
    // A single segment takes the full inner width of 296 with no gap.
    EXPECT_EQ(single.segments()[0]->geometry(), QRect(2, 2, 296, 28));
}

TEST(SegmentedTabsUi, DrawsTheSelectedSegmentOnItsOwnColourInBothAppearances) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        AppearanceScope pinned(appearance);
        BoundTab tab{"clips", {}};
        SegmentedTabs tabs({{"files", "Files"}, {"clips", "Clips"}}, tab.binding());
        layOut(tabs, QSize(300, tabs.sizeHint().height()));
        const QImage image = renderAt(tabs, 2.0, Theme::windowBg.resolved());
        // Points are in layout points: x 12 lies in the first segment (2 to 149) and x 162 in the
        // second (151 to 298), both at mid-height 16. The binding holds "clips", so only the
        // second is selected.
        expectNear(pixelAt(image, {12, 16}), Theme::segmentTrack.resolved());
        expectNear(pixelAt(image, {162, 16}), Theme::segmentSelected.resolved());
    }
}

// The pixel of the image closest to `colour`.
QColor closestTo(const QImage& image, const QColor& colour) {
    // Starts far above the largest possible distance of 3 × 255 = 765, so a non-empty image always
    // yields a pixel and an empty one yields a default QColor.
    QColor best;
    int bestDistance = 1 << 30;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Sum of absolute RGB differences, alpha ignored. The strict comparison below keeps
            // the first pixel in scan order on ties.
            const int distance = std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                                 std::abs(pixel.blue() - colour.blue());
            if (distance < bestDistance) {
                bestDistance = distance;
                best = pixel;
            }
        }
    }
    return best;
}

TEST(LinkButtonUi, IsAccentTextDimmedToSeventyPercentWhilePressed) {
    AppearanceScope light(Appearance::light);
    LinkButton link("Clear history", LinkButtonStyle{12});
    layOut(link);
    EXPECT_EQ(link.font(), ostrel::themeFont(12, QFont::Medium));
    const QColor background(Qt::white);
    const QImage released = renderAt(link, 2.0, background);
    // Text is antialiased, so the test finds the pixel nearest the accent colour instead of
    // sampling a fixed spot, allowing a distance of 6.
    expectNear(closestTo(released, Theme::accentText.resolved()), Theme::accentText.resolved(), 6);

    link.setDown(true);
    const QImage pressed = renderAt(link, 2.0, background);
    // Every pixel, background included, must be 70% of the released pixel plus 30% of white. A
    // black channel of 0, for example, becomes about 0.3 × 255 ≈ 77.
    for (int y = 0; y < released.height(); ++y) {
        for (int x = 0; x < released.width(); ++x) {
            expectNear(pressed.pixelColor(x, y), blend(released.pixelColor(x, y), background, 0.7));
        }
    }
    link.setDown(false);
    // Exact equality shows that releasing leaves no trace of the pressed drawing.
    EXPECT_EQ(renderAt(link, 2.0, background), released);
}

TEST(IconButtonUi, IsATwentyEightPointSquareWithItsLabelAsPlainToolTipAndName) {
    AppearanceScope light(Appearance::light);
    int runs = 0;
    // The label carries markup so the checks below can tell literal tags from rendered bold.
    IconButton button("magnifyingglass", "Show <b>holiday.jpeg</b>", [&] { ++runs; });
    layOut(button);
    EXPECT_EQ(button.size(), QSize(28, 28));
    // Expecting the tags back means a reader of the tool tip sees them as characters, not as
    // formatting.
    EXPECT_EQ(shownToolTip(button), "Show <b>holiday.jpeg</b>");
    EXPECT_EQ(accessible(&button)->text(QAccessible::Name), "Show <b>holiday.jpeg</b>");
    EXPECT_EQ(accessible(&button)->text(QAccessible::Description), "Show <b>holiday.jpeg</b>")
        << "the tool tip's text, not its markup";
    // A point 3 pt in from the left at mid-height of the 28 pt square should show the control
    // colour over white.
    expectNear(pixelAt(renderAt(button, 2.0, Qt::white), {3, 14}), Theme::control.resolved());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace fernlatch::menu
