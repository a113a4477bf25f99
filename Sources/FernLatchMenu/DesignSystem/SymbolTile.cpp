#include "FernLatchMenu/DesignSystem/SymbolTile.h"

#include <QPainter>

#include "Ostrel/Painting.h"
#include "Ostrel/SymbolImage.h"

namespace fernlatch::menu {

namespace {

constexpr qreal cornerRadius = 8;
constexpr qreal symbolSize = 14;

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
    painter.drawPath(ostrel::roundedShape(rect(), cornerRadius));
    const QRectF box(width() / 2.0 - symbolSize / 2, height() / 2.0 - symbolSize / 2, symbolSize, symbolSize);
    ostrel::paintSymbol(painter, systemName_, box, ink_.resolved());
}

}  // namespace fernlatch::menu
