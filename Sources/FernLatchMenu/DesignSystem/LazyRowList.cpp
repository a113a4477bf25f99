/*
 * Keeps a sparse map from index to row widget, each placed in the viewport at its index times the
 * row height, minus the scroll offset. reset(), scrolling and resizing all end in placeRows(),
 * which deletes rows outside nearRange() unless they hold the focus, asks makeRow_ for the near
 * rows that are missing, and records each new row's key in keys_ so a later reset() can reuse the
 * row by key. An application-wide focus watch scrolls a focused row into view. An accessibility
 * factory, installed once, reports the made rows as the list's children.
 */
#include "FernLatchMenu/DesignSystem/LazyRowList.h"

#include <QAccessible>
#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <iterator>
#include <limits>

#include "Ostrel/KitAccessible.h"

namespace fernlatch::menu {

namespace {

// Child positions count entries of madeRows() in index order, so child 0 is the lowest index made,
// not entry 0 of the list.
class ListAccessible : public ostrel::KitAccessible {
public:
    explicit ListAccessible(LazyRowList* list) : KitAccessible(list, QAccessible::List) {}

    int childCount() const override { return static_cast<int>(list()->madeRows().size()); }

    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // std::next walks the map, which nearRange() keeps to a few rows plus any focused one.
        return QAccessible::queryAccessibleInterface(std::next(list()->madeRows().begin(), index)->second);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        int index = 0;
        for (const auto& [position, row] : list()->madeRows()) {
            if (row == child->object()) return index;
            ++index;
        }
        return -1;
    }

private:
    LazyRowList* list() const { return static_cast<LazyRowList*>(widget()); }
};

QAccessibleInterface* accessibleRowList(const QString&, QObject* object) {
    // The class declares no Q_OBJECT, so dynamic_cast identifies it; null leaves other objects to
    // the other factories.
    if (auto* list = dynamic_cast<LazyRowList*>(object)) return new ListAccessible(list);
    return nullptr;
}

}  // namespace

LazyRowList::LazyRowList(int rowHeight, MakeRow makeRow, RowKey rowKey, QWidget* parent)
    : QAbstractScrollArea(parent), rowHeight_(rowHeight), makeRow_(std::move(makeRow)), rowKey_(std::move(rowKey)) {
    // A function-local static, so only the first list constructed installs the factory.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleRowList);
        return true;
    }();
    Q_UNUSED(installed);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);  // the popover shows through
    // One wheel or arrow step is half a row: 22 for a row height of 44.
    verticalScrollBar()->setSingleStep(rowHeight_ / 2);
    focusWatch_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { scrollIntoView(now); });
}

// Disconnected in the body, before the base destructors delete the rows, because a focus change
// they cause would otherwise run scrollIntoView on a list being destroyed.
LazyRowList::~LazyRowList() {
    disconnect(focusWatch_);
}

// placeRows() parents every row to the viewport, and the viewport's parent is the list. The last
// check rejects a widget whose grandparent is a list but whose parent is not its viewport.
LazyRowList* LazyRowList::listHolding(const QWidget& row) {
    QWidget* holder = row.parentWidget();
    auto* list = holder == nullptr ? nullptr : dynamic_cast<LazyRowList*>(holder->parentWidget());
    return list != nullptr && list->viewport() == holder ? list : nullptr;
}

void LazyRowList::reset(std::size_t count) {
    // The old rows leave rows_ here and stay alive in `made` until they are kept below or deleted.
    const std::map<std::size_t, QWidget*> made = std::exchange(rows_, {});
    count_ = count;
    // This runs before nearRange() so the scroll value is first clamped to the new count. For
    // example, 3 rows of 40 in a 200-high viewport give a maximum of 0, which sends the list back
    // to the top.
    updateRange();
    if (rowKey_) {
        std::unordered_map<std::string, QWidget*> byKey;
        // Each made row has a key whenever rowKey_ is set. If two rows share a key, emplace keeps
        // the first, and the other is deleted below.
        for (const auto& [index, row] : made) byKey.emplace(keys_.at(row), row);
        const auto [first, last] = nearRange();
        for (std::size_t index = first; index < last; ++index) {
            // A kept row moves to whatever index now has its key. After one entry is added at the
            // top, the old row 0 becomes row 1, so placeRows() makes only index 0.
            const auto kept = byKey.find(rowKey_(index));
            if (kept == byKey.end()) continue;
            rows_.emplace(index, kept->second);
            // Erased so one row is never placed at two indexes.
            byKey.erase(kept);
        }
    }
    for (const auto& entry : made) {
        QWidget* row = entry.second;
        if (std::any_of(rows_.begin(), rows_.end(), [row](const auto& kept) { return kept.second == row; })) continue;
        // Kept rows keep their keys_ entry, since their key is unchanged.
        keys_.erase(row);
        delete row;
    }
    placeRows();
}

// The base class calls this on every scroll bar change. The rows are moved to new geometry rather
// than scrolled by pixels.
void LazyRowList::scrollContentsBy(int, int) {
    placeRows();
}

void LazyRowList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
    placeRows();
}

void LazyRowList::updateRange() {
    // Computed in long long so count times height cannot overflow int; for example, 10,000 rows of
    // 44 in a 300-high viewport give a maximum of 439,700.
    const long long content = static_cast<long long>(count_) * rowHeight_;
    const int maximum =
        static_cast<int>(std::clamp<long long>(content - viewport()->height(), 0, std::numeric_limits<int>::max()));
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, maximum);
}

std::pair<std::size_t, std::size_t> LazyRowList::nearRange() const {
    const int offset = verticalScrollBar()->value();
    // One row above the first visible one. With offset 100 and rows of 40, 100/40 is 2, so the
    // range starts at 1; at offset 0 it clamps to 0.
    const auto first = static_cast<std::size_t>(std::max(0, offset / rowHeight_ - 1));
    // The end is exclusive. With offset 100 and height 200, 300/40 gives 7, the partly visible
    // bottom row, and adding 2 ends the range at 9, so row 8 below the edge is made too.
    return {first, std::min(count_, static_cast<std::size_t>((offset + viewport()->height()) / rowHeight_ + 2))};
}

void LazyRowList::placeRows() {
    const int offset = verticalScrollBar()->value();
    const auto [first, last] = nearRange();
    QWidget* focused = QApplication::focusWidget();
    for (auto row = rows_.begin(); row != rows_.end();) {
        const bool near = row->first >= first && row->first < last;
        // A row holding the focus stays outside the range, placed off-screen at its own index, so
        // its control keeps the focus.
        if (near || (focused != nullptr && row->second->isAncestorOf(focused))) {
            ++row;
        } else {
            // The key is erased before the delete because keys_ is keyed by the pointer.
            keys_.erase(row->second);
            delete row->second;
            row = rows_.erase(row);
        }
    }
    bool made = false;
    for (std::size_t index = first; index < last; ++index) {
        if (rows_.contains(index)) continue;
        QWidget* row = makeRow_(index);
        // An index given null is asked for again on the next placeRows().
        if (row == nullptr) continue;
        row->setParent(viewport());
        rows_.emplace(index, row);
        if (rowKey_) keys_.emplace(row, rowKey_(index));
        made = true;
    }
    // A row made now comes last among the viewport's children and in the focus chain, wherever its index is.
    QWidget* previous = nullptr;
    for (const auto& [index, row] : rows_) {
        // For example, index 5 with rows of 40 at offset 100 lands at y 100.
        row->setGeometry(0, static_cast<int>(index) * rowHeight_ - offset, viewport()->width(), rowHeight_);
        row->show();
        // When a row was made, raising and tab-ordering the rows in map order puts the stacking
        // and the focus chain back in index order.
        if (made) {
            row->raise();
            if (previous != nullptr) QWidget::setTabOrder(previous, row);
        }
        previous = row;
    }
}

// This runs on every focus change in the application, so a widget outside this list's rows falls
// through without effect.
void LazyRowList::scrollIntoView(QWidget* focused) {
    if (focused == nullptr) return;
    for (const auto& [index, row] : rows_) {
        if (row != focused && !row->isAncestorOf(focused)) continue;
        const int top = static_cast<int>(index) * rowHeight_;
        QScrollBar* bar = verticalScrollBar();
        // Each setValue re-places the rows through scrollContentsBy. For example, with rows of 40,
        // a 200-high viewport and value 0, row 6 (top 240) sets the value to 80.
        if (top < bar->value()) bar->setValue(top);
        if (top + rowHeight_ > bar->value() + viewport()->height())
            bar->setValue(top + rowHeight_ - viewport()->height());
        return;
    }
}

}  // namespace fernlatch::menu
