/*
 * Draws a text-only button: the title sized exactly to its font metrics, painted left-aligned in
 * the resolved colour, dimmed when pressed or disabled, and underlined on its bottom pixel row
 * while focused.
 */
#include "Ostrel/LinkButton.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "Ostrel/DisabledLook.h"

namespace ostrel {

LinkButton::LinkButton(const QString& title, const QFont& font, Color color, qreal pressedOpacity, QWidget* parent)
    : QAbstractButton(parent), color_(color), pressedOpacity_(pressedOpacity) {
    setText(title);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    repaintOnAppearanceChange(this);
}

QSize LinkButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up, so a title 57.3 pt wide gets 58 and is never clipped.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))),
            static_cast<int>(std::ceil(metrics.height()))};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The two factors multiply, so a disabled button held down shows the disabled opacity scaled
    // again by pressedOpacity.
    painter.setOpacity(disabledLook(isEnabled()) * (isDown() ? pressedOpacity_ : 1.0));
    painter.setPen(color_.resolved());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        const int y = height() - 1;
        painter.drawLine(0, y, width() - 1, y);
    }
}

}  // namespace ostrel
