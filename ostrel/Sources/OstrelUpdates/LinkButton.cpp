/*
 * Implements the link-style button: the constructor sets the title as text and accessible name,
 * the font, a fixed size and the pointing-hand cursor. sizeHint fits the title exactly, and
 * paintEvent draws it in the resolved accent colour, left-aligned and vertically centred.
 */
#include "OstrelUpdates/LinkButton.h"

#include "Ostrel/DisabledLook.h"
#include "Ostrel/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace ostrel::updates {

LinkButton::LinkButton(const QString& title, const QFont& font, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(font);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    repaintOnAppearanceChange(this);
}

QSize LinkButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up, so a title 80.3 pixels wide gets 81 and is never clipped.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))),
            static_cast<int>(std::ceil(metrics.height()))};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(disabledLook(isEnabled()) * (isDown() ? 0.6 : 1.0));
    painter.setFont(font());
    painter.setPen(Theme::accent.resolved());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace ostrel::updates
