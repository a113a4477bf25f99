#include "FernLatchMenu/DesignSystem/PlainToolTip.h"

#include <QWidget>

namespace fernlatch::menu {

QString plainToolTipText(const QString& text) {
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget& widget, const QString& text) {
    widget.setToolTip(plainToolTipText(text));
}

}  // namespace fernlatch::menu
