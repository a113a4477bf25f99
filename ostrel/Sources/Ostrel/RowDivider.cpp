/*
 * A 1 pt tall strip whose top device pixel is filled with the hairline colour from the leading
 * inset rightwards; at scale 2 that fill is 0.5 pt.
 */
#include "Ostrel/RowDivider.h"

#include <QPainter>

#include "Ostrel/Painting.h"

namespace ostrel {

RowDivider::RowDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    repaintOnAppearanceChange(this);
}

void RowDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal scale = displayScale(painter);
    painter.fillRect(QRectF(leadingInset, 0, width() - leadingInset, thickness(scale)), Theme::hairline.resolved());
}

}  // namespace ostrel
