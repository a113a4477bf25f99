/*
 * Paints a fixed-size capsule label and reports its size. sizeHint() adds up the padding, the
 * text's advance and the optional dot and check mark. paintEvent() lays out the same parts left to
 * right with the same constants, so the painted content fits the hinted width. Colours are
 * resolved at each paint, and the widget repaints when the appearance changes.
 */
#include "Ostrel/StatusPill.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "Ostrel/Painting.h"
#include "Ostrel/SymbolImage.h"

namespace ostrel {
namespace {

constexpr qreal pillHeight = 20;
constexpr qreal padding = 8;
constexpr qreal spacing = 4;
constexpr qreal dotSize = 6;
constexpr qreal checkSize = 8;

QFont textFont() {
    return themeFont(11, QFont::DemiBold);
}

}  // namespace

StatusPill::StatusPill(const QString& text, Kind kind, bool showCheck, std::optional<Color> dot, QWidget* parent)
    : QWidget(parent), text_(text), kind_(kind), showCheck_(showCheck), dot_(dot) {
    // Fixed policy keeps layouts at sizeHint(), the width the content needs.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    repaintOnAppearanceChange(this);
}

QSize StatusPill::sizeHint() const {
    // For example, text 50 wide gives 16 + 50 = 66; a dot adds 10 and a check mark adds 12, for
    // 88, then rounded up to whole points.
    qreal contentWidth = 2 * padding + QFontMetricsF(textFont()).horizontalAdvance(text_);
    if (dot_) contentWidth += dotSize + spacing;
    if (showCheck_) contentWidth += checkSize + spacing;
    return {static_cast<int>(std::ceil(contentWidth)), static_cast<int>(pillHeight)};
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool success = kind_ == Kind::success;
    painter.setPen(Qt::NoPen);
    painter.setBrush((success ? Theme::successTint : Theme::control).resolved());
    // A radius of half the height rounds both ends into full semicircles.
    painter.drawPath(roundedShape(rect(), pillHeight / 2));

    const QColor ink = (success ? Theme::successInk : Theme::inkSecondary).resolved();
    const qreal middle = pillHeight / 2;
    qreal x = padding;
    if (dot_) {
        // The dot uses its own colour, not the kind's ink; the pen is still none, so it has no
        // outline.
        painter.setBrush(dot_->resolved());
        painter.drawEllipse(QRectF(x, middle - dotSize / 2, dotSize, dotSize));
        x += dotSize + spacing;
    }
    if (showCheck_) {
        paintSymbol(painter, QStringLiteral("checkmark"), QRectF(x, middle - checkSize / 2, checkSize, checkSize), ink);
        x += checkSize + spacing;
    }
    painter.setFont(textFont());
    painter.setPen(ink);
    // The text takes the width left after x, left-aligned and centred vertically on the 20 pt
    // height.
    painter.drawText(QRectF(x, 0, width() - x, pillHeight), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

}  // namespace ostrel
