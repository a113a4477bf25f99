/*
 * Splits the items' size hints into left-to-right rows that wrap at the available width. The
 * static rows() does the splitting and size() measures the result. sizeFor() feeds both with the
 * hints of items that are not empty, for heightForWidth() and sizeHint(). setGeometry() runs
 * rows() again at the real width to place each item. shownItems() pairs each hint with its index
 * in items_, so rows, which index the hint list, map back to layout items past the hidden ones.
 */
#include "FernLatchMenu/DesignSystem/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace fernlatch::menu {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

// takeAt(0) gives null once the list is empty, which ends the loop; every item still held is
// deleted here, since the layout owns them.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

std::vector<FlowLayout::Row> FlowLayout::rows(std::span<const QSize> sizes, std::optional<int> width, int spacing) {
    std::vector<Row> result;
    Row current;
    for (int index = 0; index < static_cast<int>(sizes.size()); ++index) {
        const QSize size = sizes[static_cast<std::size_t>(index)];
        // In 64 bits, so that no width overflows the test.
        if (!current.indices.empty() && width &&
            static_cast<long long>(current.width) + spacing + size.width() > *width) {
            // A row is closed only when it already holds an item, so an item wider than the width
            // still gets a row to itself. Example: width 100, spacing 6, widths 50, 44, 10:
            // 50+6+44 = 100 is not over, so both share a row; 100+6+10 = 116 is, so 10 starts the
            // next.
            result.push_back(std::move(current));
            // Resetting after the move makes current surely empty, which the emptiness tests rely
            // on.
            current = Row{};
        }
        const int gap = current.indices.empty() ? 0 : spacing;
        current.height = std::max(current.height, size.height());
        current.indices.push_back(index);
        current.width += size.width() + gap;
    }
    if (!current.indices.empty()) result.push_back(std::move(current));
    return result;
}

QSize FlowLayout::size(const std::vector<Row>& rows, std::optional<int> width, int spacing) {
    int widest = 0;
    int height = 0;
    for (const Row& row : rows) {
        widest = std::max(widest, row.width);
        height += row.height;
    }
    // Spacing lies only between rows: three rows 20 high with spacing 6 are 72 high.
    if (!rows.empty()) height += spacing * (static_cast<int>(rows.size()) - 1);
    return {width.value_or(widest), height};
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return items_.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

std::pair<std::vector<QSize>, std::vector<int>> FlowLayout::shownItems() const {
    std::vector<QSize> sizes;
    std::vector<int> positions;
    for (int index = 0; index < items_.size(); ++index) {
        if (items_[index]->isEmpty()) continue;
        sizes.push_back(items_[index]->sizeHint());
        positions.push_back(index);
    }
    return {sizes, positions};
}

QSize FlowLayout::sizeFor(std::optional<int> width) const {
    const QMargins margins = contentsMargins();
    const int horizontal = margins.left() + margins.right();
    // Margins come off before splitting and are added back after, so rows see only the inner
    // width; a width under the margins becomes 0.
    if (width) width = std::max(0, *width - horizontal);
    const auto sizes = shownItems().first;
    const QSize inner = size(rows(sizes, width, spacing()), width, spacing());
    return inner + QSize(horizontal, margins.top() + margins.bottom());
}

int FlowLayout::heightForWidth(int width) const {
    return sizeFor(width).height();
}

QSize FlowLayout::sizeHint() const {
    return sizeFor(std::nullopt);
}

// Narrow enough for the widest item alone on its row.
QSize FlowLayout::minimumSize() const {
    const auto sizes = shownItems().first;
    const int widest = sizes.empty() ? 0 : std::ranges::max(sizes, {}, &QSize::width).width();
    const QMargins margins = contentsMargins();
    return {widest + margins.left() + margins.right(), 0};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const auto [sizes, positions] = shownItems();
    int top = area.top();
    // Row indices refer to sizes; positions maps each back to items_, because hidden items were
    // left out of sizes.
    for (const Row& row : rows(sizes, area.width(), spacing())) {
        int left = area.left();
        for (const int index : row.indices) {
            const QSize size = sizes[static_cast<std::size_t>(index)];
            // An item shorter than its row is centred vertically: one 20 high in a row 28 high
            // sits 4 below the row's top.
            items_[positions[static_cast<std::size_t>(index)]]->setGeometry(
                QRect(QPoint(left, top + (row.height - size.height()) / 2), size));
            left += size.width() + spacing();
        }
        top += row.height + spacing();
    }
}

}  // namespace fernlatch::menu
