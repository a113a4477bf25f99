// A long list makes widgets only near its view: as it scrolls, as it is reset, and as Tab walks into the
// row beyond its edge.
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "FernLatchMenu/DesignSystem/LazyRowList.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;

constexpr int rowHeight = 50;

// A list 200 pt high whose rows are buttons named by their index; indexes from `missing` on are not there.
struct List {
    std::size_t missing = std::numeric_limits<std::size_t>::max();
    std::unique_ptr<LazyRowList> list = std::make_unique<LazyRowList>(rowHeight, [this](std::size_t index) {
        return index < missing ? new QPushButton(QString::number(index)) : nullptr;
    });

    explicit List(std::size_t count) {
        list->resize(300, 4 * rowHeight);
        list->show();
        list->reset(count);
    }

    std::vector<std::size_t> made() const {
        std::vector<std::size_t> indexes;
        for (const auto& [index, row] : list->madeRows()) {
            EXPECT_EQ(row->y(), static_cast<int>(index) * rowHeight - list->verticalScrollBar()->value());
            indexes.push_back(index);
        }
        return indexes;
    }

    QAbstractButton* row(std::size_t index) const { return static_cast<QAbstractButton*>(list->madeRows().at(index)); }
};

TEST(LazyRowListUi, MakesOnlyTheRowsInViewAndOneBeyondEachEdge) {
    List rows(10'000);
    EXPECT_EQ(rows.made(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(rows.list->verticalScrollBar()->maximum(), 10'000 * rowHeight - 4 * rowHeight);

    rows.list->verticalScrollBar()->setValue(5000 * rowHeight + 20);
    EXPECT_EQ(rows.made(), (std::vector<std::size_t>{4999, 5000, 5001, 5002, 5003, 5004, 5005}));
    EXPECT_EQ(rows.list->findChildren<QPushButton*>().size(), 7);

    // A shorter list keeps as much of the position as it has room for.
    rows.list->reset(100);
    EXPECT_EQ(rows.list->verticalScrollBar()->value(), 96 * rowHeight);
    EXPECT_EQ(rows.made(), (std::vector<std::size_t>{95, 96, 97, 98, 99}));
    rows.list->reset(3);
    EXPECT_EQ(rows.list->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(rows.made(), (std::vector<std::size_t>{0, 1, 2}));
    rows.list->reset(0);
    EXPECT_TRUE(rows.made().empty());
}

TEST(LazyRowListUi, AnEntryGoneBeforeTheResetIsLeftOut) {
    List rows(0);
    rows.missing = 2;
    rows.list->reset(10);
    EXPECT_EQ(rows.made(), (std::vector<std::size_t>{0, 1}));
}

TEST(LazyRowListUi, TheFocusedRowComesIntoViewAndStaysMadeWhileScrolledAway) {
    List rows(1000);
    rows.list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rows.list.get(), waitMs));
    // The row below the view is made ahead, so Tab can reach it; taking the focus brings it into view.
    rows.row(4)->setFocus();
    EXPECT_EQ(rows.list->verticalScrollBar()->value(), rowHeight);
    EXPECT_EQ(rows.made(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
    rows.row(0)->setFocus();
    EXPECT_EQ(rows.list->verticalScrollBar()->value(), 0);

    QAbstractButton* focused = rows.row(0);
    rows.list->verticalScrollBar()->setValue(500 * rowHeight);
    EXPECT_EQ(rows.made(), (std::vector<std::size_t>{0, 499, 500, 501, 502, 503, 504, 505}));
    EXPECT_EQ(rows.row(0), focused);
    EXPECT_TRUE(focused->hasFocus());
}

}  // namespace
}  // namespace fernlatch::menu
