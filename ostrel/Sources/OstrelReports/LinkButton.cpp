/*
 * Paints a frameless button as bare centred text in the theme's accent colour, with an underline
 * while it has keyboard focus.
 */
#include "OstrelReports/LinkButton.h"

#include <QPainter>

#include "Ostrel/DisabledLook.h"
#include "Ostrel/Theme.h"

namespace ostrel::reports {

LinkButton::LinkButton(const QString& title, const QFont& font, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    repaintOnAppearanceChange(this);
}

QSize LinkButton::sizeHint() const {
    // The two extra pixels leave room for the focus underline, which is inset one pixel at each
    // end.
    return {fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height()};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The factor from disabledLook for the enabled state is multiplied by 0.6 while the button is
    // held down.
    painter.setOpacity(disabledLook(isEnabled()) * (isDown() ? 0.6 : 1.0));
    painter.setPen(Theme::accent.resolved());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        // Keyboard focus shows as an underline, since the button has no frame to ring.
        const int y = height() - 1;
        painter.drawLine(1, y, width() - 2, y);
    }
}

}  // namespace ostrel::reports
