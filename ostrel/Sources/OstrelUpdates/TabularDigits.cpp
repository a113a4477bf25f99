/*
 * Lays out text so that each ASCII digit sits centred in a cell as wide as the widest digit, and
 * paints a label from that layout. tabularRuns does the placing through a measuring callback, so
 * it needs no widget. The label rebuilds its runs from its current font and text on each size
 * query and each paint, so the size it reports and the positions it paints come from the same
 * layout.
 */
#include "OstrelUpdates/TabularDigits.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ostrel::updates {
namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

std::vector<TextRun> tabularRuns(const QString& text, const std::function<qreal(const QString&)>& advance) {
    qreal cell = 0;
    // The cell is the largest advance among '0' to '9': if '1' measures 7.0 and '8' measures 8.2,
    // every digit gets a cell 8.2 wide.
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) cell = std::max(cell, advance(QString(QChar(digit))));
    std::vector<TextRun> runs;
    qreal x = 0;
    for (qsizetype at = 0; at < text.size();) {
        if (isDigit(text[at])) {
            runs.push_back({text.mid(at, 1), x, cell, true});
            x += cell;
            ++at;
            continue;
        }
        // Characters other than digits are measured as one piece, so their spacing is the font's
        // own. The piece ends at the next digit or at the end of the text.
        const qsizetype start = at;
        while (at < text.size() && !isDigit(text[at])) ++at;
        const QString piece = text.mid(start, at - start);
        const qreal width = advance(piece);
        runs.push_back({piece, x, width, false});
        x += width;
    }
    return runs;
}

TabularDigitsLabel::TabularDigitsLabel(const QString& text, const QFont& font, Color color, QWidget* parent)
    : ThemeLabel(text, font, color, parent) {}

std::vector<TextRun> TabularDigitsLabel::runs() const {
    const QFontMetricsF metrics(font());
    return tabularRuns(text(), [&metrics](const QString& piece) { return metrics.horizontalAdvance(piece); });
}

QSize TabularDigitsLabel::sizeHint() const {
    const std::vector<TextRun> placed = runs();
    // The last run's end is the width of the whole line; empty text gives width zero but still one
    // line's height.
    const qreal width = placed.empty() ? 0 : placed.back().x + placed.back().width;
    const QMargins margins = contentsMargins();
    return {static_cast<int>(std::ceil(width)) + margins.left() + margins.right(),
            static_cast<int>(std::ceil(QFontMetricsF(font()).height())) + margins.top() + margins.bottom()};
}

void TabularDigitsLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRectF area = contentsRect();
    for (const TextRun& run : runs()) {
        // Runs other than digits get a pixel to spare, so that rounding never clips their last glyph.
        const QRectF box(area.left() + run.x, area.top(), run.width + (run.digit ? 0 : 1), area.height());
        // A narrow digit such as '1' is centred in its cell, so its neighbours stay where a wide
        // digit would put them.
        painter.drawText(box, (run.digit ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, run.text);
    }
}

}  // namespace ostrel::updates
