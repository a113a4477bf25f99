/*
 * Builds the two box styles and draws a code as a row of rounded boxes, one per character. The
 * constructor fixes the widget at sizeHint(), which takes the width from the character count, box
 * width and spacing, and the height from the style's height or the box plus room for the shadow.
 * paintEvent lays the boxes out left to right at that same pitch. Colours are resolved at each
 * paint, so a change of appearance only needs a repaint.
 */
#include "FernLatchMenu/Windows/Welcome/DigitRow.h"

#include <QPainter>

#include "FernLatchMenu/Windows/Welcome/QRTile.h"
#include "Ostrel/Painting.h"

namespace fernlatch::menu {

// The row is 148 high and the boxes 56, so paintEvent starts them (148 − 56) / 2 = 46 down.
DigitRow::Style DigitRow::pairingCard(ostrel::Color ink) {
    return {.box = {40, 56},
            .spacing = 7,
            .radius = 10,
            .fontSize = 30,
            .ink = ink,
            .fill = ostrel::Color::adaptive(0xF2F2F2, 0x3A3B41),
            .border = ostrel::Color::adaptive(0x000000, 0xFFFFFF, 0.08, 0.10),
            .shadow = false,
            .height = 148};
}

DigitRow::Style DigitRow::confirmation() {
    return {.box = {68, 84},
            .spacing = 12,
            .radius = 14,
            .fontSize = 44,
            .ink = ostrel::Theme::ink,
            .fill = ostrel::Theme::card,
            .border = ostrel::Theme::hairline,
            .shadow = true,
            .height = std::nullopt};
}

DigitRow::DigitRow(const QString& code, const Style& style, const QString& accessiblePrefix, QWidget* parent)
    : QWidget(parent), code_(code), style_(style) {
    setAccessibleName(spokenName(accessiblePrefix, code));
    // Neither the code nor the style changes after construction, so the size is fixed once here.
    setFixedSize(sizeHint());
    ostrel::repaintOnAppearanceChange(this);
}

QString DigitRow::spokenName(const QString& prefix, const QString& code) {
    QStringList characters;
    for (const QChar character : code) characters.append(character);
    return prefix + QLatin1Char(' ') + characters.join(QLatin1Char(' '));
}

QSize DigitRow::sizeHint() const {
    const auto count = static_cast<int>(code_.size());
    // Spacing falls only between boxes: four 40-wide boxes 7 apart give 4·40 + 3·7 = 181. An empty
    // code gives 0 rather than −7.
    const int width = count == 0 ? 0 : count * style_.box.width() + (count - 1) * style_.spacing;
    // Room for the boxes' shadow below the last row of pixels.
    const int height = style_.height.value_or(style_.box.height() + (style_.shadow ? 2 : 0));
    return {width, height};
}

void DigitRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = ostrel::themeFont(style_.fontSize, QFont::DemiBold);
    painter.setFont(font);
    const qreal top = style_.height ? (*style_.height - style_.box.height()) / 2.0 : 0;
    for (qsizetype i = 0; i < code_.size(); ++i) {
        const QRectF box(static_cast<qreal>(i) * (style_.box.width() + style_.spacing), top, style_.box.width(),
                         style_.box.height());
        if (style_.shadow) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ostrel::Color::fixed(0x000000, 0.05).resolved());
            // The shadow is the same rounded box one point lower, drawn first so the box covers
            // all of it but its bottom edge.
            painter.drawPath(ostrel::roundedShape(box.translated(0, 1), style_.radius));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(style_.fill.resolved());
        painter.drawPath(ostrel::roundedShape(box, style_.radius));
        paintHairline(painter, box, style_.radius, style_.border.resolved());
        painter.setPen(style_.ink.resolved());
        painter.drawText(box, Qt::AlignCenter, QString(code_.at(i)));
    }
}

}  // namespace fernlatch::menu
