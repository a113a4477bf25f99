/*
 * Paints a fixed-size square button: a rounded control background, a centred symbol and a focus
 * ring, all dimmed when disabled or pressed.
 */
#include "FernLatchMenu/DesignSystem/IconButton.h"

#include <QPainter>

#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/PlainToolTip.h"
#include "Ostrel/DisabledLook.h"
#include "Ostrel/Painting.h"
#include "Ostrel/SymbolImage.h"

namespace fernlatch::menu {

namespace {

constexpr qreal buttonCornerRadius = 6;
constexpr qreal buttonSymbolSize = 12;
constexpr qreal pressedOpacity = 0.7;

}  // namespace

IconButton::IconButton(const QString& systemName, const QString& label, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), systemName_(systemName) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setPlainToolTip(*this, label);
    // An empty action is left unconnected, since calling an empty std::function throws.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    ostrel::repaintOnAppearanceChange(this);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The two factors multiply: pressed, the button draws at 0.7 times whatever disabledLook gives
    // for its enabled state.
    painter.setOpacity(ostrel::disabledLook(isEnabled()) * (isDown() ? pressedOpacity : 1.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::control.resolved());
    painter.drawPath(ostrel::roundedShape(rect(), buttonCornerRadius));
    // The 12 pt box is centred: on the 28 pt square it starts at 8 on both axes.
    const QRectF box(width() / 2.0 - buttonSymbolSize / 2, height() / 2.0 - buttonSymbolSize / 2, buttonSymbolSize,
                     buttonSymbolSize);
    ostrel::paintSymbol(painter, systemName_, box, Theme::inkSecondary.resolved());
    // Drawn last so the ring lies over the background and the symbol.
    ostrel::paintFocusRing(painter, *this, rect(), buttonCornerRadius);
}

}  // namespace fernlatch::menu
