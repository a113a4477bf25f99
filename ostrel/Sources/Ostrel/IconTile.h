// A coloured rounded tile with a white symbol in its middle, as settings rows and pages show them.
//
//     auto* tile = new IconTile("iphone", Theme::Tile::blue, 28, 13);
//
// The corner radius is 0.29 of the size (8.12 for a tile of 28); the tile casts a faint shadow below
// itself. Hidden from assistive technology.
#pragma once

#include <QWidget>

#include "Ostrel/Theme.h"

namespace ostrel {

class IconTile : public QWidget {
    Q_OBJECT
public:
    IconTile(const QString& systemName, Color color, int size, int symbolSize, QWidget* parent = nullptr);

    static qreal cornerRadius(qreal size) { return size * 0.29; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString systemName_;
    Color color_;
    int symbolSize_;
};

}  // namespace ostrel
