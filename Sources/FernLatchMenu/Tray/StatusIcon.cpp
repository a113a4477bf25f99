#include "FernLatchMenu/Tray/StatusIcon.h"

#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace fernlatch::menu {

namespace {

// The face is nearly white and the halo nearly black, so that one of the two stands at least 3:1 from any
// panel, light or dark; the halo is a little see-through so that it reads as a shadow, not a frame.
const QColor face(0xFA, 0xFA, 0xFA);
const QColor halo(0x14, 0x14, 0x14, 0xE0);
// The halo's width against the image's side: 1.5 pixels at the common 18.
constexpr double haloShare = 1.0 / 12;
// Directions the halo is spread in: enough that its outline is round at tray sizes.
constexpr int haloSteps = 16;

// The sizes trays commonly ask for; any other is drawn when asked.
const QList<QSize> traySizes{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};

// The mark's shape at `side` pixels, in `inset` from each edge: the drawing, else the letters.
QImage shape(const QString& resource, int side, int inset) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = image.rect().adjusted(inset, inset, -inset, -inset);
    QSvgRenderer drawing(resource);
    if (drawing.isValid()) {
        drawing.render(&painter, area);
    } else {
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(std::max(1, area.height() * 2 / 3));
        painter.setFont(font);
        painter.drawText(area, Qt::AlignCenter, QString::fromLatin1(statusIconTitle));
    }
    return image;
}

// `mask`'s shape filled with `color`.
QImage filled(const QImage& mask, const QColor& color) {
    QImage image = mask;
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

// Hands trays the image at whatever size they ask for, and the theme's name where there is one.
class StatusIconEngine : public QIconEngine {
public:
    StatusIconEngine(QString resource, QString name) : resource_(std::move(resource)), name_(std::move(name)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        const int length = std::min(rect.width(), rect.height());
        const QRect square(rect.x() + (rect.width() - length) / 2, rect.y() + (rect.height() - length) / 2, length,
                           length);
        painter->drawImage(square, statusIconImage(resource_, static_cast<int>(std::lround(length * scale))));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        if (side <= 0) return {};
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.drawImage((size.width() - side) / 2, (size.height() - side) / 2, statusIconImage(resource_, side));
        return pixmap;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return traySizes; }
    QString iconName() override { return name_; }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("fernlatch-status"); }
    QIconEngine* clone() const override { return new StatusIconEngine(resource_, name_); }

private:
    QString resource_;
    QString name_;
};

}  // namespace

QImage statusIconImage(const QString& resource, int side) {
    const double reach = std::max(1.0, side * haloShare);
    const QImage mark = shape(resource, side, static_cast<int>(std::ceil(reach)));
    const QImage shadow = filled(mark, QColor(halo.red(), halo.green(), halo.blue()));

    // The halo: the mark spread by `reach` in every direction, laid down once at its own opacity.
    QImage spread(side, side, QImage::Format_ARGB32_Premultiplied);
    spread.fill(Qt::transparent);
    {
        QPainter painter(&spread);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int step = 0; step < haloSteps; ++step) {
            const double angle = 2 * std::numbers::pi * step / haloSteps;
            painter.drawImage(QPointF(reach * std::cos(angle), reach * std::sin(angle)), shadow);
        }
        painter.drawImage(0, 0, shadow);
    }

    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setOpacity(halo.alphaF());
    painter.drawImage(0, 0, spread);
    painter.setOpacity(1);
    painter.drawImage(0, 0, filled(mark, face));
    return image;
}

QIcon statusIcon(const QString& resource, const QString& themeName) {
    const QString name = !themeName.isEmpty() && QIcon::hasThemeIcon(themeName) ? themeName : QString();
    return QIcon(new StatusIconEngine(resource, name));
}

QIcon statusIcon() {
    return statusIcon(QString::fromLatin1(statusIconResource), QString::fromLatin1(statusIconName));
}

}  // namespace fernlatch::menu
