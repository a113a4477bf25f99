// One QR code on a white tile, 204 × 204 pt with its shadow below: the code stretched over 176 × 176
// without smoothing (every module stays a sharp square), or a grey placeholder of that size when there
// is no image; with `showLogo` the program's icon on a white badge over the middle of the code.
//
//     auto* tile = new QRTile(qrImage(QByteArray(texts::productWebAddress), 8), false);
//
// White in both appearances, so that a camera reads the code; assistive technology reads "QR code".
// Main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>

class QPainter;

namespace fernlatch::menu {

class QRTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 204;
    static constexpr int codeSide = 176;

    QRTile(std::optional<QImage> image, bool showLogo, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QImage> image_;
};

// Draws `image` stretched over `box` without smoothing, whatever the painter's scale.
void paintModules(QPainter& painter, const QImage& image, const QRectF& box);

// The width of the welcome's hairlines, in points.
inline constexpr qreal hairlineWidth = 0.5;

// A hairline along the inside of the rounded rectangle `box`.
void paintHairline(QPainter& painter, const QRectF& box, qreal radius, const QColor& color);

// A white rounded square with the program's icon over its middle, the icon `overhang` pt larger than it
// on every side: the badge over a QR code.
QWidget* makeIconBadge(int side, qreal radius, int overhang, QWidget* parent);

}  // namespace fernlatch::menu
