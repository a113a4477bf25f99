/*
 * A checkable button drawn as a rounded card. The name and subtitle labels sit in a layout whose
 * side margins leave room for the phone symbol and the selection circle, which paintEvent draws
 * from the checked state. A toggle, by click or keyboard, repaints and reports the row's pubkey
 * and new state to the callback given at construction.
 */
#include "Share/PhoneRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Ostrel/ElidedLabel.h"
#include "Ostrel/Painting.h"
#include "Ostrel/SymbolImage.h"
#include "Share/ShareFonts.h"

namespace fernlatch::share {

namespace {

using ostrel::Color;
using ostrel::ElidedLabel;
namespace Theme = ostrel::Theme;

constexpr qreal rowCornerRadius = 11;
constexpr int rowSideInset = 12;
constexpr int contentSpacing = 11;
constexpr qreal iconWidth = 20;
constexpr qreal iconSymbolSize = 17;
constexpr qreal checkSize = 16;

// The primary text colour at a low alpha, for an unselected card.
constexpr Color idleCardFill = Color::adaptive(0x15171B, 0xF2F3F5, 0.045, 0.045);

// Scales the colour's existing alpha instead of replacing it, so a colour that is already
// translucent becomes proportionally fainter.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

ElidedLabel* label(const std::string& text, const QFont& font, Color color) {
    auto* result = new ElidedLabel(QString::fromStdString(text), font, color);
    // Mouse events pass through the labels to the row, so a click on the text still toggles it.
    result->setAttribute(Qt::WA_TransparentForMouseEvents);
    return result;
}

}  // namespace

PhoneRow::PhoneRow(const ShareOutbox::SharePeer& peer, bool isOn, ToggleAction onToggle, QWidget* parent)
    : QAbstractButton(parent), pubkey_(peer.pubkey), onToggle_(std::move(onToggle)) {
    setObjectName(QStringLiteral("phoneRow"));
    setAccessibleName(QString::fromStdString(peer.hostname));
    setAccessibleDescription(QString::fromStdString(peer.subtitle));
    setCheckable(true);
    setChecked(isOn);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(rowHeight);

    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    lines->addWidget(label(peer.hostname, shareFont(13.5, QFont::Medium), Theme::ink));
    if (!peer.subtitle.empty())
        lines->addWidget(label(peer.subtitle, shareFont(11, QFont::Normal), Theme::inkSecondary));
    auto* row = new QHBoxLayout(this);
    // The icon and the check mark are painted in the margins the layout leaves for them.
    row->setContentsMargins(static_cast<int>(rowSideInset + iconWidth + contentSpacing), 0,
                            static_cast<int>(rowSideInset + checkSize + contentSpacing), 0);
    row->addLayout(lines);
    row->setAlignment(lines, Qt::AlignVCenter);

    // Connected after setChecked(isOn), so the initial state is not reported to onToggle_; only
    // later changes are.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        update();
        if (onToggle_) onToggle_(pubkey_, on);
    });
    ostrel::repaintOnAppearanceChange(this);
}

void PhoneRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Theme::accent.resolved();
    const bool on = isOn();

    // Inset by half a pixel so the 1-pixel outline of a selected card is not clipped at the
    // widget's edges.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(on ? QPen(withAlpha(accent, 0.55), 1) : Qt::NoPen);
    painter.setBrush(on ? withAlpha(accent, 0.12) : idleCardFill.resolved());
    painter.drawPath(ostrel::roundedShape(card, rowCornerRadius));

    const qreal middle = height() / 2.0;
    // The 17-pt symbol is centred in the 20-pt icon slot, starting at x 12 + 1.5 = 13.5, and
    // vertically centred on the row's middle.
    const QRectF icon(rowSideInset + (iconWidth - iconSymbolSize) / 2, middle - iconSymbolSize / 2, iconSymbolSize,
                      iconSymbolSize);
    ostrel::paintSymbol(painter, QStringLiteral("iphone"), icon, on ? accent : Theme::inkSecondary.resolved());

    // For a 300-wide row the circle starts at x 300 − 12 − 16 = 272.
    const QRectF check(width() - rowSideInset - checkSize, middle - checkSize / 2, checkSize, checkSize);
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(check);
        ostrel::paintSymbol(painter, QStringLiteral("checkmark"), check.adjusted(4, 4, -4, -4), Qt::white);
    } else {
        painter.setPen(QPen(Theme::inkTertiary.resolved(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 so that the 1.5-wide ring stays inside the same 16-pt box the filled circle
        // uses.
        painter.drawEllipse(check.adjusted(1, 1, -1, -1));
    }
    ostrel::paintFocusRing(painter, *this, rect(), rowCornerRadius);
}

}  // namespace fernlatch::share
