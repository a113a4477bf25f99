// Kit colours for Qt's own text and check controls (line edits, text editors, check boxes), which draw
// with their palette rather than with the kit's tokens.
//
//     auto* field = new QLineEdit;
//     useThemePalette(field);   // ink, placeholder, text background, selection; again on every change
//
// The palette is set now and again whenever the appearance or the accent changes, while the widget
// lives. Main thread only.
#pragma once

class QWidget;

namespace ostrel {

void useThemePalette(QWidget* widget);

}  // namespace ostrel
