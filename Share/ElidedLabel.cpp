/*
 * Draws its text on one line in a theme colour, elided at the right to whatever width the layout
 * grants; the colour is resolved on each paint, and a change of appearance triggers a repaint.
 */
#include "Share/ElidedLabel.h"

#include <QPainter>

namespace fernlatch::share {

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, ostrel::Color color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
    setFont(font);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    ostrel::repaintOnAppearanceChange(this);
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_.resolved());
    // The text is elided again on every paint against the current width, so a resize needs no
    // stored state.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text_, Qt::ElideRight, width()));
}

}  // namespace fernlatch::share
