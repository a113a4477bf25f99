// Tool tips that show their text as it is: a phone or file name with "<b>" in it stays those characters.
//
//     setPlainToolTip(*removeButton, "Remove " + phoneName);
//
// Qt guesses whether a tool tip is rich text, so plain text is escaped and wrapped as rich text that
// keeps its spaces and lines. Main thread only.
#pragma once

#include <QString>

class QWidget;

namespace fernlatch::menu {

// The rich text that shows `text` exactly, for QWidget::setToolTip.
QString plainToolTipText(const QString& text);

void setPlainToolTip(QWidget& widget, const QString& text);

}  // namespace fernlatch::menu
