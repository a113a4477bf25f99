/*
 * Draws a key label as a keyboard key: a rounded cap shaded from the card colour down to
 * capBottom, a thin outline and the centred text, over two shadows painted by a separate
 * ShadowBehind. setOpacity fades the cap and the shadows together, because the shadow reads
 * opacity_ through its strength callback.
 */
#include "FernLatchMenu/DesignSystem/Keycap.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "FernLatchMenu/DesignSystem/Palette.h"
#include "Ostrel/Painting.h"

namespace fernlatch::menu {

namespace {

constexpr qreal keycapCornerRadius = 9;
constexpr int sidePadding = 10;
constexpr ostrel::Color capBottom = ostrel::Color::adaptive(0xF1F3F6, 0x24252A);
constexpr ostrel::Color lip = ostrel::Color::adaptive(0xCDD2DA, 0x111214);
constexpr ostrel::Color outline = ostrel::Color::fixed(0x000000, 0.16);

}  // namespace

Keycap::Keycap(const QString& key, QWidget* parent) : QWidget(parent), key_(key), shadow_(nullptr) {
    setFont(ostrel::themeFont(18, QFont::Medium));
    setAccessibleName(key);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The soft shadow lowest, the lip over it.
    auto* shadow = new ostrel::ShadowBehind(
        this, std::vector<ostrel::Shadow>{{ostrel::Color::fixed(0x000000, 0.08), 3, 3}, {lip, 0, 2}},
        keycapCornerRadius);
    shadow->setStrength([this] { return opacity_; });
    shadow_ = shadow;
    ostrel::repaintOnAppearanceChange(this);
}

void Keycap::setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
    // The shadow paints apart from this widget, so it needs its own update to pick up the new
    // strength.
    shadow_->update();
}

QSize Keycap::sizeHint() const {
    const int text = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(key_)));
    // Never narrower than minimumSide: a key whose text is 30 wide is max(minimumSide, 50) wide,
    // the text plus 10 on each side.
    return {std::max(minimumSide, text + 2 * sidePadding), minimumSide};
}

void Keycap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF cap = rect();
    QLinearGradient shade(cap.topLeft(), cap.bottomLeft());
    shade.setColorAt(0, Theme::card.resolved());
    shade.setColorAt(1, capBottom.resolved());
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawPath(ostrel::roundedShape(cap, keycapCornerRadius));

    constexpr qreal outlineWidth = 0.5;
    // Insetting by half the pen width keeps the whole 0.5 stroke inside the cap, and the smaller
    // radius keeps its corners on the cap's curve.
    const qreal inset = outlineWidth / 2;
    painter.setPen(QPen(outline.resolved(), outlineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ostrel::roundedShape(cap.adjusted(inset, inset, -inset, -inset), keycapCornerRadius - inset));

    painter.setPen(Theme::ink.resolved());
    painter.drawText(cap, Qt::AlignCenter | Qt::TextSingleLine, key_);
}

}  // namespace fernlatch::menu
