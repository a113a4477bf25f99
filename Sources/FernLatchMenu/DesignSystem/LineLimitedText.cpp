/*
 * Wraps the text with ostrel::wrappedLines, capped at maxLines_. heightForWidth and paintEvent
 * both use the same line count and line spacing, so the height a layout gives is exactly the bands
 * drawn.
 */
#include "FernLatchMenu/DesignSystem/LineLimitedText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "Ostrel/WrappedLines.h"

namespace fernlatch::menu {

LineLimitedText::LineLimitedText(const QString& text, const QFont& font, ostrel::Color color, int maxLines,
                                 qreal opacity, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), maxLines_(maxLines), opacity_(opacity) {
    setFont(font);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    ostrel::repaintOnAppearanceChange(this);
}

QStringList LineLimitedText::lines(int width) const {
    return ostrel::wrappedLines(text_, font(), width, maxLines_);
}

int LineLimitedText::heightForWidth(int width) const {
    // For example, 2 lines at a spacing of 16.4 give ceil(32.8), which is 33.
    return static_cast<int>(std::ceil(lines(width).size() * QFontMetricsF(font()).lineSpacing()));
}

QSize LineLimitedText::sizeHint() const {
    // The preferred width fits the whole text on one line, with the height that width gives.
    const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_)));
    return {width, heightForWidth(width)};
}

QSize LineLimitedText::minimumSizeHint() const {
    // A minimum width of 0 lets layouts narrow the widget; the text then wraps or is cut.
    return {0, static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing()))};
}

void LineLimitedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor ink = color_.resolved();
    // Opacity scales the resolved colour's own alpha, so a translucent token gets fainter still.
    ink.setAlphaF(static_cast<float>(ink.alphaF() * opacity_));
    painter.setPen(ink);
    const qreal lineSpacing = QFontMetricsF(font()).lineSpacing();
    qreal top = 0;
    for (const QString& line : shownLines()) {
        painter.drawText(QRectF(0, top, width(), lineSpacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        top += lineSpacing;
    }
}

}  // namespace fernlatch::menu
