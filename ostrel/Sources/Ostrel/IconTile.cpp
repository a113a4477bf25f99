/*
 * Paints a fixed-size square tile filled along a rounded path with a vertical gradient, from the
 * colour lightened by 12 % at the top to the colour itself at the bottom. The named symbol is
 * drawn white in a centred square over a faint dark copy half a unit lower.
 */
#include "Ostrel/IconTile.h"

#include <QLinearGradient>
#include <QPainter>

#include "Ostrel/Painting.h"
#include "Ostrel/SymbolImage.h"

namespace ostrel {

IconTile::IconTile(const QString& systemName, Color color, int size, int symbolSize, QWidget* parent)
    : QWidget(parent), systemName_(systemName), color_(color), symbolSize_(symbolSize) {
    setFixedSize(size, size);
    new ShadowBehind(this, {Color::fixed(0x000000, 0.10), 0.5, 0.5}, cornerRadius(size));
    repaintOnAppearanceChange(this);
}

void IconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // A subtle top-to-bottom gradient derived from the one colour: a little lighter at the top.
    const QColor base = color_.resolved();
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, base.lighter(112));
    gradient.setColorAt(1, base);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(roundedShape(box, cornerRadius(box.width())));

    // For a tile of 28 and a symbol of 13 the box starts at 7.5, 7.5.
    const QRectF symbolBox(box.center().x() - symbolSize_ / 2.0, box.center().y() - symbolSize_ / 2.0, symbolSize_,
                           symbolSize_);
    // The dark copy goes first so the white symbol covers it; an alpha of 31 of 255 is about 12 %.
    paintSymbol(painter, systemName_, symbolBox.translated(0, 0.5), QColor(0, 0, 0, 31));
    paintSymbol(painter, systemName_, symbolBox, Qt::white);
}

}  // namespace ostrel
