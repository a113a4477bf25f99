// A scrolling list of rows of one height that makes a widget only for the rows in view and the one just
// above and below it, so a list of ten thousand entries costs what a list of five does.
//
//     auto* list = new LazyRowList(HistoryRow::rowHeight, [&](std::size_t index) { return makeRow(index); });
//     list->reset(clips.size());   // after every change of the entries
//     LazyRowList keyed(HistoryRow::rowHeight, makeRow, [&](std::size_t index) { return clips[index].id; });
//
// reset() drops the rows made so far and keeps the scroll position as far as the new count allows; rows
// are made again as they come near the view. Given a `rowKey`, which names everything a row shows, reset()
// keeps each row whose key an entry near the view still has and moves it there, so a list that gains an
// entry at the top makes one row. Tab walks the rows in index order. The row beyond each edge of the view
// is made ahead, so Tab reaches it; a control in a row that takes the focus scrolls its row fully into
// view, and the row holding the focus is kept while it scrolls out of view. `makeRow` may return null for
// an entry it no longer has. The vertical scroll bar shows as needed; the list draws no background or
// frame of its own.
//
// Assistive technology reads a list, named by the list's accessible name, whose items are the rows made
// now, in index order; a row's own interface names the list as its parent (listHolding). Main thread only.
#pragma once

#include <QAbstractScrollArea>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace fernlatch::menu {

class LazyRowList : public QAbstractScrollArea {
public:
    using MakeRow = std::function<QWidget*(std::size_t index)>;
    // Asked for the entries near the view of the count given to reset(), and for each that makeRow() gave a
    // row for; the keys of the entries near the view differ.
    using RowKey = std::function<std::string(std::size_t index)>;

    LazyRowList(int rowHeight, MakeRow makeRow, RowKey rowKey = nullptr, QWidget* parent = nullptr);
    ~LazyRowList() override;

    void reset(std::size_t count);
    std::size_t count() const { return count_; }
    // The rows made now, by index.
    const std::map<std::size_t, QWidget*>& madeRows() const { return rows_; }
    // The list that holds `row`, if any.
    static LazyRowList* listHolding(const QWidget& row);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateRange();
    // The indexes near the view: the rows in it and the one beyond each edge.
    std::pair<std::size_t, std::size_t> nearRange() const;
    void placeRows();
    void scrollIntoView(QWidget* focused);

    const int rowHeight_;
    const MakeRow makeRow_;
    const RowKey rowKey_;
    std::size_t count_ = 0;
    std::map<std::size_t, QWidget*> rows_;
    std::unordered_map<QWidget*, std::string> keys_;  // of the rows made, given a rowKey
    // Ended before the rows go: the focus moves while a focused list is taken down.
    QMetaObject::Connection focusWatch_;
};

}  // namespace fernlatch::menu
