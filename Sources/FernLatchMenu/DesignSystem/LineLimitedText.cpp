#include "FernLatchMenu/DesignSystem/LineLimitedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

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
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (shown.size() == maxLines_ - 1) {
            // The last line shown holds the rest, cut to fit when there is more than fits.
            const QString rest = text_.mid(line.textStart()).simplified();
            shown.append(QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        shown.append(text_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown;
}

int LineLimitedText::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(lines(width).size() * QFontMetricsF(font()).lineSpacing()));
}

QSize LineLimitedText::sizeHint() const {
    const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_)));
    return {width, heightForWidth(width)};
}

QSize LineLimitedText::minimumSizeHint() const {
    return {0, static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing()))};
}

void LineLimitedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor ink = color_.resolved();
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
