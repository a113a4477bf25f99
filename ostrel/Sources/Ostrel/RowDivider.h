// The hairline between two settings rows: one device pixel high at any display scale, starting 54 pt
// from the leading edge, under the row titles.
//
//     group = new SettingsGroup("General", {rowA, new RowDivider, rowB});
//
// Widgets have whole-point heights, so the divider takes 1 pt of layout and paints its top device pixel.
#pragma once

#include <QWidget>

namespace ostrel {

class RowDivider : public QWidget {
    Q_OBJECT
public:
    explicit RowDivider(QWidget* parent = nullptr);

    static constexpr qreal leadingInset = 54;
    static qreal thickness(qreal displayScale) { return 1.0 / displayScale; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostrel
