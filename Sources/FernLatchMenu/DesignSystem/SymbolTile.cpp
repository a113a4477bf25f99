/*
 * Paints a named symbol centred on a rounded square of fixed side, resolving both colours at each
 * paint so an appearance change repaints with the new ones.
 */
#include "FernLatchMenu/DesignSystem/SymbolTile.h"

#include <QPainter>

#include "Ostrel/Painting.h"
#include "Ostrel/SymbolImage.h"

namespace fernlatch::menu {

namespace {

constexpr qreal tileCornerRadius = 8;
constexpr qreal tileSymbolSize = 14;

}  // namespace

SymbolTile::SymbolTile(const QString& systemName, ostrel::Color tint, ostrel::Color ink, int side, QWidget* parent)
    : QWidget(parent), systemName_(systemName), tint_(tint), ink_(ink) {
    setFixedSize(side, side);
    ostrel::repaintOnAppearanceChange(this);
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint_.resolved());
    painter.drawPath(ostrel::roundedShape(rect(), tileCornerRadius));
    // The box is centred on the widget: a side of 30 gives the rectangle (8, 8, 14, 14).
    const QRectF box(width() / 2.0 - tileSymbolSize / 2, height() / 2.0 - tileSymbolSize / 2, tileSymbolSize,
                     tileSymbolSize);
    ostrel::paintSymbol(painter, systemName_, box, ink_.resolved());
}

}  // namespace fernlatch::menu
