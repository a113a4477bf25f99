/*
 * Paints a fixed-size picture of a context menu. It draws a rounded card and the titles from
 * rows() in secondary ink. One row is filled with the accent and carries the application's window
 * icon and white text, and a thin outline is drawn inside the edge. The constructor fixes the
 * size, lets mouse events pass through and adds a drop shadow. It also asks for a repaint when the
 * appearance changes, so each paint resolves the theme colours again.
 */
#include "FernLatchMenu/Windows/Settings/ShareMenuDrawing.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/Models/DesktopWords.h"
#include "Ostrel/Painting.h"

namespace fernlatch::menu {

namespace {

// The geometry follows from these values. Row i starts at y = 5 + 22·i, and the four rows end at y
// = 93, leaving a 5 pt inset above the 98 pt height. Each row is 170 − 2·5 = 160 pt wide.
constexpr qreal menuInset = 5;
constexpr qreal menuRowHeight = 22;
constexpr qreal menuRowPadding = 8;
constexpr qreal menuRadius = 9;
constexpr qreal highlightRadius = 5;
constexpr qreal iconSize = 16;
constexpr qreal iconSpacing = 6;
constexpr ostrel::Color outline = ostrel::Color::fixed(0x000000, 0.14);
// Index into rows(): row 2 is the program's own share item, the third from the top.
constexpr int highlightedRow = 2;

}  // namespace

QStringList ShareMenuDrawing::rows() {
    return {QStringLiteral("Open"), QStringLiteral("Copy"), words::text(words::shareItem),
            QStringLiteral("Properties")};
}

ShareMenuDrawing::ShareMenuDrawing(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shareMenuDrawing"));
    setFixedSize(size);
    // Clicks and hovers pass through to whatever lies beneath the picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The shadow falls outside the drawing, over the card it lies on.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    // Black at alpha 36 of 255, blurred over 22 pt and dropped 8 pt down.
    shadow->setColor(QColor(0, 0, 0, 36));
    shadow->setBlurRadius(22);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
    ostrel::repaintOnAppearanceChange(this);
}

void ShareMenuDrawing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::card.resolved());
    painter.drawPath(ostrel::roundedShape(rect(), menuRadius));

    const QFont font = ostrel::themeFont(12, QFont::Normal);
    painter.setFont(font);
    const qreal rowWidth = width() - 2 * menuInset;
    const auto rowAt = [&](int index) {
        return QRectF(menuInset, menuInset + index * menuRowHeight, rowWidth, menuRowHeight);
    };
    const auto item = [&](int index, const QString& title) {
        painter.setPen(Theme::inkSecondary.resolved());
        painter.drawText(rowAt(index).adjusted(menuRowPadding, 0, -menuRowPadding, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         title);
    };
    // The highlighted row is skipped here because it is drawn later, on the accent, in white and
    // with the icon.
    const QStringList titles = rows();
    for (int index = 0; index < titles.size(); ++index) {
        if (index != highlightedRow) item(index, titles.at(index));
    }

    // With row 2, the highlight spans y = 49 to 71.
    const QRectF highlighted = rowAt(highlightedRow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::accent.resolved());
    painter.drawPath(ostrel::roundedShape(highlighted, highlightRadius));
    // The icon sits 8 pt in from the row's left, at x = 13. Its 16 pt square is centred on the
    // row's middle, y = 60, so it runs from y = 52 to 68.
    const QRectF icon(highlighted.left() + menuRowPadding, highlighted.center().y() - iconSize / 2, iconSize, iconSize);
    QGuiApplication::windowIcon().paint(&painter, icon.toAlignedRect());
    painter.setPen(Qt::white);
    // The title starts after padding, icon and gap, which is 8 + 16 + 6 = 30 pt from the row's
    // left edge.
    painter.drawText(highlighted.adjusted(menuRowPadding + iconSize + iconSpacing, 0, -menuRowPadding, 0),
                     Qt::AlignLeft | Qt::AlignVCenter, titles.at(highlightedRow));

    // The border lies inside the menu's edge.
    QPen border(outline.resolved(), 0.5);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // The 0.5 pt pen is centred on a path inset by 0.25 pt, so the stroke covers exactly the outer
    // half point. The radius shrinks by the same 0.25 so the curve stays concentric with the card.
    painter.drawPath(ostrel::roundedShape(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), menuRadius - 0.25));
}

}  // namespace fernlatch::menu
