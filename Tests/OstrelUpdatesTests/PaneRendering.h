// Hosting and rendering the updates module's panes in ui tests: a window-coloured column to stack a pane
// in, a stand-in program icon, and PNGs under <build>/Tests/gallery/{light,dark}/ for people to look at.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "Ostrel/Theme.h"
#include "OstrelTests/KitRendering.h"

namespace ostrel::updates::testing {

using ostrel::testing::AppearanceScope;

// A rounded green square with a white latch bar, standing in for the program's icon.
inline QIcon standInIcon() {
    QPixmap pixmap(256, 256);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3C, 0xC4, 0x6E));
    painter.drawRoundedRect(QRectF(20, 20, 216, 216), 50, 50);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(70, 112, 116, 32), 16, 16);
    return QIcon(pixmap);
}

// A column on the window background that stacks the given widgets 18 pt apart, as a settings page does.
class PaneHost : public QWidget {
public:
    explicit PaneHost(const QList<QWidget*>& parts, int width = 620) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(32, 24, 32, 28);
        column->setSpacing(18);
        for (QWidget* part : parts) column->addWidget(part);
        column->addStretch(1);
        setFixedWidth(width);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::windowBg.resolved()); }
};

// Lays `widget` out (at `size`, or at its width and the height that width needs) and writes it as
// gallery/<appearance>/<name>.png at scale 2; returns the image.
inline QImage saveShot(QWidget& widget, const QString& appearance, const QString& name, QSize size = {}) {
    ostrel::testing::layOut(widget, size);
    if (!size.isValid() && widget.layout() != nullptr && widget.layout()->hasHeightForWidth()) {
        widget.resize(widget.width(), widget.layout()->totalHeightForWidth(widget.width()));
        QApplication::processEvents();
    }
    const QImage image = ostrel::testing::renderAt(widget, 2.0, Theme::windowBg.resolved());
    const QString path = ostrel::testing::galleryFolder(appearance) + "/" + name + ".png";
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return image;
}

}  // namespace ostrel::updates::testing
