/*
 * Draws a paired phone as a fixed-size tile: a TileButton carries the badge and the two text lines
 * and takes every click, and an optional RemoveButton sits to its right. The DeviceTile itself
 * paints the fill, the border and the main button's focus ring behind both. Hover is tracked on
 * the tile and read by the remove button when it paints, so the danger colours show wherever the
 * pointer is over the tile.
 */
#include "FernLatchMenu/DesignSystem/DeviceTile.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/PlainToolTip.h"
#include "FernLatchMenu/DesignSystem/SelectableButton.h"
#include "Ostrel/ElidedLabel.h"
#include "Ostrel/Painting.h"
#include "Ostrel/SymbolImage.h"

namespace fernlatch::menu {

namespace {

constexpr qreal deviceTileCornerRadius = 8;
constexpr int badgeSide = 28;
constexpr int removeSide = 18;

// The phone symbol on a small white disc.
class Badge : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent) {
        setFixedSize(badgeSide, badgeSide);
        // Clicks pass through to the tile button beneath, which also covers the badge.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Round: a rounded square whose radius is half its side.
        new ostrel::ShadowBehind(this, {ostrel::Color::fixed(0x000000, 0.12), 1, 0.5}, badgeSide / 2.0);
        ostrel::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::card.resolved());
        painter.drawEllipse(QRectF(rect()));
        const qreal symbol = 13;
        // Centres a 13 pt square: on the 28 pt badge it starts at 14 − 6.5 = 7.5 on each axis.
        const QRectF box(width() / 2.0 - symbol / 2, height() / 2.0 - symbol / 2, symbol, symbol);
        ostrel::paintSymbol(painter, QStringLiteral("iphone"), box, Theme::accentText.resolved());
    }
};

// Transparent to the mouse so that a click on the text lands on the button, not the label.
ostrel::ElidedLabel* line(const QString& text, const QFont& font, ostrel::Color color) {
    auto* label = new ostrel::ElidedLabel(text, font, color);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The badge and the two lines; a click anywhere on it, gaps included, runs the tile's action.
class TileButton : public SelectableButton {
public:
    TileButton(const QString& name, const QString& subtitle, QWidget* parent) : SelectableButton(parent) {
        auto* nameLine = line(name, ostrel::themeFont(12, QFont::DemiBold), Theme::ink);
        auto* subtitleLine = line(subtitle, ostrel::themeFont(10.5, QFont::Normal), Theme::inkSecondary);
        auto* column = new QWidget(this);
        column->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* lines = new QVBoxLayout(column);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        lines->addWidget(nameLine);
        lines->addWidget(subtitleLine);
        // The labels ask for no width, so the column is given the width of the longer text, up to its cap;
        // rounded up, as a label cuts a text that is a fraction wider than itself.
        const auto advance = [](const ostrel::ElidedLabel* label) {
            return QFontMetricsF(label->font()).horizontalAdvance(label->text());
        };
        // For example, a name 80.3 pt wide over a 64 pt subtitle gives a column of ceil(80.3) =
        // 81; a 150 pt name is held to 110 and cut.
        column->setFixedWidth(std::min(DeviceTile::textColumnWidth, static_cast<int>(std::ceil(std::max(
                                                                        advance(nameLine), advance(subtitleLine))))));
        auto* face = new QHBoxLayout(this);
        face->setContentsMargins(0, 0, 0, 0);
        face->setSpacing(8);
        face->addWidget(new Badge(this), 0, Qt::AlignVCenter);
        face->addWidget(column, 0, Qt::AlignVCenter);
    }

protected:
    // Paints nothing; the tile underneath draws the face and this button's focus ring.
    void paintEvent(QPaintEvent*) override {}
    // Its focus ring is the tile's edge, which the tile draws.
    void focusInEvent(QFocusEvent* event) override {
        SelectableButton::focusInEvent(event);
        // The tile paints this button's focus ring, so the tile must repaint when focus comes or
        // goes.
        parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        SelectableButton::focusOutEvent(event);
        parentWidget()->update();
    }
};

class RemoveButton : public QAbstractButton {
public:
    RemoveButton(const DeviceTile& tile, QWidget* parent) : QAbstractButton(parent), tile_(tile) {
        setFixedSize(removeSide, removeSide);
        setCursor(Qt::PointingHandCursor);
        ostrel::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Reads the tile's hover state at paint time; the tile calls update() here whenever that
        // state changes.
        const bool danger = tile_.isHovering();
        painter.setPen(Qt::NoPen);
        painter.setBrush((danger ? Theme::dangerTint : Theme::control).resolved());
        painter.drawEllipse(QRectF(rect()));
        const qreal symbol = 8.5;
        const QRectF box(width() / 2.0 - symbol / 2, height() / 2.0 - symbol / 2, symbol, symbol);
        ostrel::paintSymbol(painter, QStringLiteral("xmark"), box,
                            (danger ? Theme::danger : Theme::inkSecondary).resolved());
        // A radius of half the side makes the ring a circle around the disc.
        ostrel::paintFocusRing(painter, *this, rect(), removeSide / 2.0);
    }

private:
    const DeviceTile& tile_;
};

}  // namespace

DeviceTile::DeviceTile(const QString& name, const QString& subtitle, bool selected, bool busy,
                       std::function<void()> action, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), selected_(selected), busy_(busy), main_(new TileButton(name, subtitle, this)) {
    main_->setSelected(selected);
    main_->setAccessibleName(name + QStringLiteral(", ") + subtitle +
                             (selected ? QStringLiteral(", selected") : QString()));
    // An empty action leaves the button unconnected, so clicking it does nothing.
    if (action) connect(main_, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });

    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    row->addWidget(main_);
    if (onRemove) {
        remove_ = new RemoveButton(*this, this);
        const QString label = QStringLiteral("Remove ") + name;
        remove_->setAccessibleName(label);
        setPlainToolTip(*remove_, label);
        connect(remove_, &QAbstractButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
        row->addWidget(remove_, 0, Qt::AlignVCenter);
    }
    // The right margin shrinks from 12 to 6 when the remove button fills that side.
    row->setContentsMargins(5, 5, remove_ != nullptr ? 6 : 12, 5);
    // Fixed: the tile keeps its layout's size hint and never stretches within the row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ostrel::repaintOnAppearanceChange(this);
}

qreal DeviceTile::borderWidth() const {
    if (!selected_) return 0.5;
    return busy_ ? 2 : 1.5;
}

void DeviceTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush((selected_ ? Theme::accentTint : Theme::card).resolved());
    painter.drawPath(ostrel::roundedShape(rect(), deviceTileCornerRadius));
    // Stroked inside the edge, so that the border never spills out of the tile.
    const qreal width = borderWidth();
    // For example, a 2 pt border gives an inset of 1: the path runs 1 pt inside each edge with
    // radius 8 − 1 = 7, so the stroke's outer edge meets the fill's outline.
    const qreal inset = width / 2;
    painter.setPen(QPen((selected_ ? Theme::accent : Theme::hairline).resolved(), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(
        ostrel::roundedShape(QRectF(rect()).adjusted(inset, inset, -inset, -inset), deviceTileCornerRadius - inset));
    // The main button's focus ring is drawn around the whole tile, not around the button, with the
    // tile's corner radius.
    ostrel::paintFocusRing(painter, *main_, rect(), deviceTileCornerRadius);
}

void DeviceTile::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void DeviceTile::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void DeviceTile::setHovering(bool hovering) {
    hovering_ = hovering;
    // Only the remove button's look depends on hovering, so only it is repainted; without one
    // there is nothing to redraw.
    if (remove_ != nullptr) remove_->update();
}

}  // namespace fernlatch::menu
