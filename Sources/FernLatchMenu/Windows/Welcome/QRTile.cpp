/*
 * Draws the white QR tile and provides the painting helpers the welcome widgets share: unsmoothed
 * image stretching, an inside hairline and the icon badge. At each paint the tile draws its white
 * rounded square, then the code or a placeholder in the padded middle, then a faint border. The
 * badge is a separate child widget, so it sits over everything the tile paints.
 */
#include "FernLatchMenu/Windows/Welcome/QRTile.h"

#include <QPainter>

#include "Ostrel/AppIconImage.h"
#include "Ostrel/Painting.h"

namespace fernlatch::menu {

namespace {

// (204 − 176) / 2 = 14 on each side of the code.
constexpr int padding = (QRTile::side - QRTile::codeSide) / 2;
constexpr qreal tileRadius = 14;
constexpr qreal placeholderRadius = 8;

class Badge : public QWidget {
public:
    Badge(int side, qreal radius, int overhang, QWidget* parent)
        : QWidget(parent), radius_(radius), overhang_(overhang) {
        // With side 46 and overhang 2, as the tile uses, the badge is 50 × 50 and the white square
        // under the icon is 46 × 46, inset 2 on each side.
        setFixedSize(side + 2 * overhang, side + 2 * overhang);
        // The icon is larger than the white square under it, so the badge is the icon's size.
        auto* icon = new ostrel::AppIconImage(side + 2 * overhang, this);
        icon->move(0, 0);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPath(
            ostrel::roundedShape(QRectF(rect()).adjusted(overhang_, overhang_, -overhang_, -overhang_), radius_));
    }

private:
    qreal radius_;
    int overhang_;
};

}  // namespace

void paintModules(QPainter& painter, const QImage& image, const QRectF& box) {
    painter.save();
    // Both hints are off, so each source pixel becomes a hard-edged block at any scale. save() and
    // restore() keep the caller's hints.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(box, image, QRectF(image.rect()));
    painter.restore();
}

void paintHairline(QPainter& painter, const QRectF& box, qreal radius, const QColor& color) {
    // The pen straddles its path, so insetting by half its width keeps the whole line inside box.
    // The radius shrinks by the same amount so the corners stay concentric.
    const qreal inset = hairlineWidth / 2;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, hairlineWidth));
    painter.drawPath(ostrel::roundedShape(box.adjusted(inset, inset, -inset, -inset), radius - inset));
    painter.restore();
}

QWidget* makeIconBadge(int side, qreal radius, int overhang, QWidget* parent) {
    return new Badge(side, radius, overhang, parent);
}

QRTile::QRTile(std::optional<QImage> image, bool showLogo, QWidget* parent)
    : QWidget(parent), image_(std::move(image)) {
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("QR code"));
    new ostrel::ShadowBehind(this, {ostrel::Color::fixed(0x000000, 0.08), 7, 4}, tileRadius);
    if (showLogo) {
        QWidget* badge = makeIconBadge(46, 12, 2, this);
        badge->move((side - badge->width()) / 2, (side - badge->height()) / 2);
    }
}

void QRTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(ostrel::roundedShape(rect(), tileRadius));
    const QRectF code(padding, padding, codeSide, codeSide);
    if (image_) {
        paintModules(painter, *image_, code);
    } else {
        painter.setBrush(ostrel::Theme::control.resolved());
        painter.drawPath(ostrel::roundedShape(code, placeholderRadius));
    }
    paintHairline(painter, rect(), tileRadius, ostrel::Color::fixed(0x000000, 0.12).resolved());
}

}  // namespace fernlatch::menu
