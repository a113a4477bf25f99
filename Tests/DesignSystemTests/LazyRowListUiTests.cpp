// A long list makes widgets only near its view: as it scrolls, as it is reset, and as Tab walks into the
// row beyond its edge.
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <map>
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

// Rows named by their entries' keys: an entry added at the top makes one row, the others move down, and a
// row whose key changed is made again; children and Tab follow the index order either way.
TEST(LazyRowListUi, AKeyedListKeepsTheRowsWhoseKeysStayAndMovesThemToTheirNewPlaces) {
    std::vector<QString> entries{"b", "c", "d", "e", "f", "g", "h"};
    int made = 0;
    LazyRowList list(
        rowHeight,
        [&](std::size_t index) {
            ++made;
            auto* row = new QPushButton(entries[index]);
            row->setObjectName(entries[index]);
            return row;
        },
        [&](std::size_t index) { return entries[index].toStdString(); });
    list.resize(300, 4 * rowHeight);
    list.show();
    list.reset(entries.size());
    ASSERT_EQ(made, 6);
    const std::map<std::size_t, QWidget*> before = list.madeRows();
    // The names of the rows made, in index order, and as children and Tab order them.
    const auto names = [&] {
        QStringList byIndex;
        for (const auto& [index, row] : list.madeRows()) byIndex << row->objectName();
        QStringList children;
        for (const QPushButton* row : list.viewport()->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
            children << row->objectName();
        EXPECT_EQ(children, byIndex);
        for (auto row = list.madeRows().begin(); std::next(row) != list.madeRows().end(); ++row)
            EXPECT_EQ(row->second->nextInFocusChain(), std::next(row)->second)
                << row->second->objectName().toStdString();
        return byIndex;
    };

    entries.insert(entries.begin(), "a");
    list.reset(entries.size());
    EXPECT_EQ(made, 7);
    EXPECT_EQ(names(), (QStringList{"a", "b", "c", "d", "e", "f"}));
    for (std::size_t index = 0; index < 5; ++index) EXPECT_EQ(list.madeRows().at(index + 1), before.at(index));

    entries[2] = "c marked";
    list.reset(entries.size());
    EXPECT_EQ(made, 8);
    EXPECT_EQ(names(), (QStringList{"a", "b", "c marked", "d", "e", "f"}));
    EXPECT_EQ(list.madeRows().at(3), before.at(2));
    EXPECT_EQ(list.viewport()->findChildren<QPushButton*>().size(), 6);
}

}  // namespace
}  // namespace fernlatch::menu
