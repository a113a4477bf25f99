/*
 * Paints the application's window icon over the whole widget. The icon is fetched on every paint,
 * so a later change of icon shows at the next repaint.
 */
#include "Ostrel/AppIconImage.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

#include "Ostrel/Painting.h"

namespace ostrel {

AppIconImage::AppIconImage(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
}

void AppIconImage::paintEvent(QPaintEvent*) {
    const QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull()) return;
    QPainter painter(this);
    // Rendered at the display's scale, then drawn smoothly into the widget's rect so it stays
    // sharp on dense screens.
    const QPixmap pixmap = icon.pixmap(size(), displayScale(painter));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(rect()), pixmap, QRectF(pixmap.rect()));
}

}  // namespace ostrel
