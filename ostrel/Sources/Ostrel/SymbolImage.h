// Symbol images by the design's symbol names ("checkmark", "iphone", "info.circle", …), drawn in one
// colour, as the kit's tiles, pills and buttons need them.
//
//     paintSymbol(painter, "checkmark", QRectF(0, 0, 8, 8), Qt::white);
//
// A name is looked up as its freedesktop symbolic icon in the user's icon theme first, then among the
// few line drawings of our own; a name that neither knows draws nothing. Either way the image is used as
// a mask and filled with the colour, so coloured theme icons turn into silhouettes.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace ostrel {

void paintSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);

}  // namespace ostrel
