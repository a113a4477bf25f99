/*
 * Paints a circle of the fixed side, filled with whatever fill returns at each paint, and a white
 * symbol of symbolSide centred inside it when systemName is not empty.
 */
#include "FernLatchMenu/Popover/Disc.h"

#include <QPainter>

#include <utility>

#include "Ostrel/SymbolImage.h"
#include "Ostrel/Theme.h"

namespace fernlatch::menu {

Disc::Disc(int side, std::function<QColor()> fill, const QString& systemName, qreal symbolSide, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), systemName_(systemName), symbolSide_(symbolSide) {
    setFixedSize(side, side);
    ostrel::repaintOnAppearanceChange(this);
}

void Disc::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_());
    painter.drawEllipse(QRectF(rect()));
    if (systemName_.isEmpty()) return;
    // The symbol's square is centred on both axes: a side of 30 with a symbol of 13 puts its
    // corner at 8.5, 8.5.
    const QRectF box((width() - symbolSide_) / 2, (height() - symbolSide_) / 2, symbolSide_, symbolSide_);
    ostrel::paintSymbol(painter, systemName_, box, Qt::white);
}

}  // namespace fernlatch::menu
