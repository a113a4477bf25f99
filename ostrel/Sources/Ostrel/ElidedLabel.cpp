#include "Ostrel/ElidedLabel.h"

#include <QPainter>

namespace ostrel {

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, Color color, Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), mode_(mode) {
    setFont(font);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    repaintOnAppearanceChange(this);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    // While the layout ignores the text's width, a new text cannot move anything: only the label repaints,
    // and a label that changes many times a second lays nothing out around it.
    if (sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) updateGeometry();
    update();
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text_, mode_, width());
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
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

}  // namespace ostrel
