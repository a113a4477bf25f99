#include "FernLatchMenu/DesignSystem/PlainToolTip.h"

#include <QWidget>

namespace fernlatch::menu {

QString plainToolTipText(const QString& text) {
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget& widget, const QString& text) {
    widget.setToolTip(text.isEmpty() ? QString() : plainToolTipText(text));
    // Without a description of its own, a widget's accessible description is its tool tip, which here is
    // markup: screen readers are given the text itself.
    widget.setAccessibleDescription(text);
}

}  // namespace fernlatch::menu
