// A symbol on a tinted rounded square: the tile of a notice card and the glyph of a clip.
//
//     auto* tile = new SymbolTile("lock.fill", Theme::warningTint, Theme::warningInk, 30);
//
// Corners of radius 8; the symbol is 14 pt, centred, in the ink colour. Both colours are resolved when
// drawn. Main thread only.
#pragma once

#include <QWidget>

#include "Ostrel/Theme.h"

namespace fernlatch::menu {

class SymbolTile : public QWidget {
    Q_OBJECT
public:
    SymbolTile(const QString& systemName, ostrel::Color tint, ostrel::Color ink, int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString systemName_;
    ostrel::Color tint_;
    ostrel::Color ink_;
};

}  // namespace fernlatch::menu
