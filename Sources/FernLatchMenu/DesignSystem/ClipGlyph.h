// The leading tile of a clip in the history: which way the text went.
//
//     auto* glyph = new ClipGlyph(ClipGlyph::Direction::incoming);
//
// 36 × 36 pt: a down-left arrow in the accent colours for a received clip, an up-right arrow in the
// outgoing colours for a sent one. Assistive technology reads "Received" or "Sent". Main thread only.
#pragma once

#include "FernLatchMenu/DesignSystem/SymbolTile.h"

namespace fernlatch::menu {

class ClipGlyph : public SymbolTile {
    Q_OBJECT
public:
    enum class Direction { incoming, outgoing };

    static constexpr int side = 36;

    explicit ClipGlyph(Direction direction, QWidget* parent = nullptr);
};

}  // namespace fernlatch::menu
