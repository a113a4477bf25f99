#include "Ostrel/ElidedLabel.h"

#include <QAccessible>
#include <QPainter>

#include <algorithm>

#include "Ostrel/KitAccessible.h"

namespace ostrel {

namespace {

// A label to a reader, named by its whole text however short the screen shows it.
QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
    if (auto* label = qobject_cast<ElidedLabel*>(object)) return new KitAccessible(label, QAccessible::StaticText);
    return nullptr;
}

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, Color color, Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), mode_(mode) {
    static const bool readAsALabel = (QAccessible::installFactory(&accessibleFor), true);
    Q_UNUSED(readAsALabel);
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
    return fitted(width());
}

QString ElidedLabel::fitted(int width) const {
    return fontMetrics().elidedText(text_, mode_, width);
}

int ElidedLabel::lineHeight() const {
    const QFontMetrics metrics = fontMetrics();
    // The bounding box's bottom is the lowest row its marks fill, counted from the baseline's row.
    const int lowest = metrics.boundingRect(QStringLiteral("_gjpqy")).bottom() + 1;
    return std::max(metrics.height(), metrics.ascent() + lowest);
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_), lineHeight()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, lineHeight()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_.resolved());
    const int top = (height() - lineHeight()) / 2;
    painter.drawText(QPoint(0, top + fontMetrics().ascent()), shownText());
}

}  // namespace ostrel
