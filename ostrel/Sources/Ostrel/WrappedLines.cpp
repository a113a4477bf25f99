/*
 * Lays text out with QTextLayout at a fixed width and collects each line's text.
 */
#include "Ostrel/WrappedLines.h"

#include <QFontMetricsF>
#include <QTextLayout>

namespace ostrel {

QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // On the last allowed line, the rest of the text, its whitespace collapsed, is elided
        // instead of laid out. A maxLines below 1 never matches, so then every line is kept.
        if (shown.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            shown.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        shown.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown;
}

}  // namespace ostrel
