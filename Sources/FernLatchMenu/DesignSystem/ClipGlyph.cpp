/*
 * Builds the history's direction tile: the symbol, tint and ink of the SymbolTile are each picked
 * from the direction, and the accessible name is set to match.
 */
#include "FernLatchMenu/DesignSystem/ClipGlyph.h"

#include "FernLatchMenu/DesignSystem/Palette.h"

namespace fernlatch::menu {

ClipGlyph::ClipGlyph(Direction direction, QWidget* parent)
    : SymbolTile(
          direction == Direction::incoming ? QStringLiteral("arrow.down.left") : QStringLiteral("arrow.up.right"),
          direction == Direction::incoming ? Theme::accentTint : Theme::outgoingTint,
          direction == Direction::incoming ? Theme::accentText : Theme::outgoingInk, side, parent) {
    setAccessibleName(direction == Direction::incoming ? tr("Received") : tr("Sent"));
}

}  // namespace fernlatch::menu
