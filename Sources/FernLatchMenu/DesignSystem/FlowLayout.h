// A layout that sets its widgets in rows, left to right, and starts a new row when the next one would not
// fit: the popover's phone tiles.
//
//     auto* tiles = new FlowLayout(6);          // 6 pt between neighbours and between rows
//     phoneArea->setLayout(tiles);
//     tiles->addWidget(new DeviceTile(...));
//
// Each item takes its size hint, never more or less. A row is as tall as its tallest item, which
// centres the others on its middle; rows are left-aligned. An item wider than the width sits alone on
// its row rather than being shrunk, and an item that ends exactly at the width stays on its row. The
// layout asks for the whole width it is given and the height of its rows (height for width); without a
// width it is one row. Hidden widgets take no place. Nothing is kept between calls: rows() is worked
// out anew from the items' size hints for every size and placement. Main thread only.
#pragma once

#include <QLayout>
#include <QList>

#include <optional>
#include <span>
#include <vector>

namespace fernlatch::menu {

class FlowLayout : public QLayout {
    Q_OBJECT
public:
    struct Row {
        std::vector<int> indices;  // of the sizes given to rows(), in order
        int width = 0;             // the items' widths and the spacing between each two neighbours
        int height = 0;            // the tallest item's

        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // Splits items of these sizes into rows for a width; no width means one row for all.
    static std::vector<Row> rows(std::span<const QSize> sizes, std::optional<int> width, int spacing);
    // The size the rows take: the width given (or the widest row's without one) and the rows' heights
    // with the spacing between them; 0 high without items.
    static QSize size(const std::vector<Row>& rows, std::optional<int> width, int spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The size hints of the items that take a place, and where each lies in items_.
    std::pair<std::vector<QSize>, std::vector<int>> shownItems() const;
    QSize sizeFor(std::optional<int> width) const;

    QList<QLayoutItem*> items_;
};

}  // namespace fernlatch::menu
