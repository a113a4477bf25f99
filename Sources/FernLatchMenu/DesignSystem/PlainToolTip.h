// Tool tips that show their text as it is: a phone or file name with "<b>" in it stays those characters.
//
//     setPlainToolTip(*removeButton, "Remove " + phoneName);
//
// Qt guesses whether a tool tip is rich text, so plain text is escaped and wrapped as rich text that
// keeps its spaces and lines. The widget's accessible description is the text itself, never that markup
// (which Qt would otherwise hand to screen readers). An empty text takes the tool tip away. Main thread only.
#pragma once

#include <QString>

class QWidget;

namespace fernlatch::menu {

// The rich text that shows `text` exactly, for QWidget::setToolTip.
QString plainToolTipText(const QString& text);

// Sets the tool tip and the accessible description of `widget` to `text`.
void setPlainToolTip(QWidget& widget, const QString& text);

}  // namespace fernlatch::menu
