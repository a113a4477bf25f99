/*
 * Draws one named symbol across its fixed square in a theme colour resolved at each paint, so an
 * appearance change repaints it in the new shade.
 */
#include "FernLatchMenu/Popover/SymbolGlyph.h"

#include <QPainter>

#include "Ostrel/SymbolImage.h"

namespace fernlatch::menu {

SymbolGlyph::SymbolGlyph(const QString& systemName, int size, ostrel::Color color, QWidget* parent)
    : QWidget(parent), systemName_(systemName), color_(color) {
    setFixedSize(size, size);
    // Clicks fall through to whatever lies beneath the glyph.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ostrel::repaintOnAppearanceChange(this);
}

void SymbolGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ostrel::paintSymbol(painter, systemName_, rect(), color_.resolved());
}

}  // namespace fernlatch::menu
