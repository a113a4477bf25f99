/*
 * Drives FlowLayout as a real Qt layout. Fixed-size boxes are added to a holder widget, the holder
 * is sized to the height that heightForWidth reports, and the tests then read where each box
 * landed. They cover left-aligned rows with 6 pt gaps, items centred vertically in their row,
 * hidden widgets taking no place, and the size hints with and without items.
 */
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

#include "DesignTesting.h"
#include "FernLatchMenu/DesignSystem/FlowLayout.h"

namespace fernlatch::menu {
namespace {

// A fixed size keeps the layout from stretching or shrinking the box, so its geometry shows only
// where it was placed.
QWidget* box(QSize size) {
    auto* widget = new QWidget;
    widget->setFixedSize(size);
    return widget;
}

// holder is declared before layout, so it already exists when the layout is made on it; addWidget
// then gives each box the holder as its parent.
struct Laid {
    QWidget holder;
    FlowLayout* layout = new FlowLayout(6, &holder);
    std::vector<QWidget*> items;

    explicit Laid(const std::vector<QSize>& sizes) {
        for (const QSize size : sizes) {
            items.push_back(box(size));
            layout->addWidget(items.back());
        }
    }
    // The steps run in this order: size the holder to the height asked for at this width, then
    // activate so the layout sets its items' geometry, then process events so pending resizes
    // reach the widgets before the test reads them.
    void layOutAt(int width) {
        ostrel::testing::layOut(holder, QSize(width, layout->heightForWidth(width)));
        layout->activate();
        QApplication::processEvents();
    }
};

TEST(FlowLayoutUi, PlacesRowsLeftAlignedAndAsksForTheirHeight) {
    for (const int width : {306, 206}) {
        Laid laid({{100, 30}, {100, 30}, {100, 30}});
        EXPECT_EQ(laid.layout->heightForWidth(width), 66) << width;
        laid.layOutAt(width);
        EXPECT_EQ(laid.items[0]->geometry(), QRect(0, 0, 100, 30)) << width;
        EXPECT_EQ(laid.items[1]->geometry(), QRect(106, 0, 100, 30)) << width;
        EXPECT_EQ(laid.items[2]->geometry(), QRect(0, 36, 100, 30)) << width;
    }
    Laid wide({{100, 30}, {100, 30}, {100, 30}});
    // Unconstrained, the hint is the single row 100 × 3 + 6 × 2 = 312 wide, while the minimum
    // width is only that of the widest item.
    EXPECT_EQ(wide.layout->sizeHint(), QSize(312, 30));
    EXPECT_EQ(wide.layout->minimumSize().width(), 100);
}

TEST(FlowLayoutUi, CentresItemsOnTheRowAndSkipsHiddenOnes) {
    Laid laid({{60, 20}, {60, 40}, {60, 30}, {60, 10}});
    laid.items[2]->hide();
    laid.layOutAt(140);
    // The hidden third item takes no place: the fourth opens the second row, under the first.
    EXPECT_EQ(laid.items[0]->geometry(), QRect(0, 10, 60, 20));
    EXPECT_EQ(laid.items[1]->geometry(), QRect(66, 0, 60, 40));
    EXPECT_EQ(laid.items[3]->geometry(), QRect(0, 46, 60, 10));
    // The total is 40 + 6 + 10, the two rows and one gap between them.
    EXPECT_EQ(laid.layout->heightForWidth(140), 56);
}

TEST(FlowLayoutUi, WithNoItemsTakesNoHeight) {
    QWidget holder;
    auto* layout = new FlowLayout(6, &holder);
    // An empty layout asks for no height at any width, and a size hint of 0 × 0.
    EXPECT_EQ(layout->heightForWidth(300), 0);
    EXPECT_EQ(layout->sizeHint(), QSize(0, 0));
}

}  // namespace
}  // namespace fernlatch::menu
