/*
 * Checks the arithmetic FlowLayout uses to break items into rows, apart from any widgets. rows()
 * takes item sizes, an optional width and a spacing, and returns rows that hold item indexes, the
 * row's width including gaps, and its tallest height; size() turns those rows into a total size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FernLatchMenu/DesignSystem/FlowLayout.h"

namespace fernlatch::menu {
namespace {

using Row = FlowLayout::Row;

// Two 100-wide items with a 6 gap need 100 + 6 + 100 = 206, so they share a row at width 206 but
// not at 205, and all three need 312. Two rows stack to 30 + 6 + 30 = 66 high and three to 102,
// and size() reports the width it is given rather than the widest row.
TEST(FlowLayoutRows, ThreeHundredWideItemsWrapAtWidth306And206) {
    const std::vector<QSize> items(3, QSize(100, 30));
    const auto at306 = FlowLayout::rows(items, 306, 6);
    EXPECT_EQ(at306, (std::vector<Row>{{{0, 1}, 206, 30}, {{2}, 100, 30}}));
    EXPECT_EQ(FlowLayout::size(at306, 306, 6), QSize(306, 66));

    const auto at206 = FlowLayout::rows(items, 206, 6);
    EXPECT_EQ(at206, (std::vector<Row>{{{0, 1}, 206, 30}, {{2}, 100, 30}}));
    EXPECT_EQ(FlowLayout::size(at206, 206, 6), QSize(206, 66));

    const auto at205 = FlowLayout::rows(items, 205, 6);
    EXPECT_EQ(at205, (std::vector<Row>{{{0}, 100, 30}, {{1}, 100, 30}, {{2}, 100, 30}}));
    EXPECT_EQ(FlowLayout::size(at205, 205, 6), QSize(205, 102));

    const auto at312 = FlowLayout::rows(items, 312, 6);
    EXPECT_EQ(at312, (std::vector<Row>{{{0, 1, 2}, 312, 30}}));
}

TEST(FlowLayoutRows, AWideItemSitsAloneWithoutShrinkingAndRowsTakeTheTallestHeight) {
    const std::vector<QSize> items{{80, 20}, {300, 40}, {50, 36}, {60, 10}};
    // Item 1, at 300, is wider than 200 and gets a row of its own at full width; items 2 and 3
    // share a row 50 + 6 + 60 = 116 wide and as tall as the taller one, 36.
    EXPECT_EQ(FlowLayout::rows(items, 200, 6), (std::vector<Row>{{{0}, 80, 20}, {{1}, 300, 40}, {{2, 3}, 116, 36}}));
    // Alone from the start, a wide item is never pushed off its row.
    EXPECT_EQ(FlowLayout::rows(std::vector<QSize>{{300, 40}}, 100, 6), (std::vector<Row>{{{0}, 300, 40}}));
}

TEST(FlowLayoutRows, WithoutAWidthAllItemsFormOneRowAndNoItemsNone) {
    const std::vector<QSize> items{{80, 20}, {300, 40}, {50, 36}};
    const auto one = FlowLayout::rows(items, std::nullopt, 6);
    // Without a width nothing wraps: the row is 80 + 300 + 50 + 2 × 6 = 442 wide and 40 high.
    EXPECT_EQ(one, (std::vector<Row>{{{0, 1, 2}, 442, 40}}));
    EXPECT_EQ(FlowLayout::size(one, std::nullopt, 6), QSize(442, 40));

    const auto none = FlowLayout::rows({}, 300, 6);
    EXPECT_TRUE(none.empty());
    // With no rows no spacing is added, so the height is 0 and the width is the one given, or 0
    // when there is none.
    EXPECT_EQ(FlowLayout::size(none, 300, 6), QSize(300, 0));
    EXPECT_EQ(FlowLayout::size(none, std::nullopt, 6), QSize(0, 0));
}

}  // namespace
}  // namespace fernlatch::menu
