/*
 * Both public constructors turn their style into a Look and hand it to the private one. The
 * primary one then adds a ShadowBehind glow whose strength follows opacity(). opacity() combines
 * the disabled and pressed looks. paintEvent draws the rounded fill and then the symbol and text
 * centred as one label, measured the same way sizeHint() measures it.
 */
#include "Ostrel/ButtonStyles.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "Ostrel/DisabledLook.h"
#include "Ostrel/Painting.h"
#include "Ostrel/SymbolImage.h"

namespace ostrel {
namespace {

constexpr qreal horizontalPadding = 12;
constexpr qreal symbolSpacing = 5;

}  // namespace

StyledButton::StyledButton(const QString& text, const PrimaryButtonStyle& style, QWidget* parent)
    : StyledButton(
          text,
          Look{style.height, themeFont(style.fontSize, QFont::DemiBold), Theme::accent, Color::fixed(0xFFFFFF), 0.85},
          parent) {
    glow_ = new ShadowBehind(this, {Theme::accent, 1.0, 1.0, 0.35}, Theme::radiusSmall);
    // The glow does not repaint itself as the button changes. Press, release, enabled changes and
    // setDimmedWhenDisabled() each update it explicitly.
    glow_->setStrength([this] { return opacity(); });
    connect(this, &QAbstractButton::pressed, glow_, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, glow_, qOverload<>(&QWidget::update));
}

StyledButton::StyledButton(const QString& text, const SecondaryButtonStyle& style, QWidget* parent)
    : StyledButton(text, Look{style.height, themeFont(style.fontSize, style.weight), style.tint, style.ink, 0.8},
                   parent) {}

StyledButton::StyledButton(const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
    setText(text);
    setFont(look_.font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    repaintOnAppearanceChange(this);
}

void StyledButton::setSymbol(const QString& systemName) {
    symbol_ = systemName;
    updateGeometry();
    update();
}

void StyledButton::setLabelHidden(bool hidden) {
    labelHidden_ = hidden;
    update();
}

QSize StyledButton::sizeHint() const {
    qreal labelWidth = QFontMetricsF(look_.font).horizontalAdvance(text());
    // Example: text 40 px wide with a 13 px font gives 40 + 13 + 5 = 58, plus 2·12 padding = 82
    // px.
    if (!symbol_.isEmpty()) labelWidth += QFontInfo(look_.font).pixelSize() + symbolSpacing;
    return {static_cast<int>(std::ceil(labelWidth + 2 * horizontalPadding)), look_.height};
}

void StyledButton::setDimmedWhenDisabled(bool dimmed) {
    dimmedWhenDisabled_ = dimmed;
    if (glow_ != nullptr) glow_->update();
    update();
}

qreal StyledButton::opacity() const {
    // disabledLook gets true while the button is enabled or dimming is off. Pressing multiplies
    // the result by the look's pressedOpacity.
    return disabledLook(isEnabled() || !dimmedWhenDisabled_) * (isDown() ? look_.pressedOpacity : 1.0);
}

void StyledButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && glow_ != nullptr) glow_->update();
}

void StyledButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(look_.fill.resolved());
    painter.drawPath(roundedShape(rect(), Theme::radiusSmall));
    // The fill is still drawn, so the button keeps its shape. The label and the focus ring are
    // skipped.
    if (labelHidden_) return;

    const QColor ink = look_.ink.resolved();
    const QFontMetricsF metrics(look_.font);
    const qreal textWidth = metrics.horizontalAdvance(text());
    const qreal symbolSize = symbol_.isEmpty() ? 0 : QFontInfo(look_.font).pixelSize();
    const qreal labelWidth = textWidth + (symbol_.isEmpty() ? 0 : symbolSize + symbolSpacing);
    // Centres symbol and text together. An 82 px-wide button with a 58 px label starts the symbol
    // at x = 12.
    qreal x = (width() - labelWidth) / 2;
    if (!symbol_.isEmpty()) {
        paintSymbol(painter, symbol_, QRectF(x, (height() - symbolSize) / 2, symbolSize, symbolSize), ink);
        x += symbolSize + symbolSpacing;
    }
    painter.setFont(look_.font);
    painter.setPen(ink);
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    paintFocusRing(painter, *this, rect(), Theme::radiusSmall);
}

}  // namespace ostrel
