#include "FernLatchMenu/Tray/StatusIcon.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

#include <functional>

namespace fernlatch::menu {

namespace {

constexpr int pointSize = 18;
constexpr int scales[] = {1, 2, 3};

// Draws the image in black at `side` pixels, then takes only its shape in `ink`.
QPixmap tinted(int side, const QColor& ink, const std::function<void(QPainter&, const QRect&)>& draw) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, pixmap.rect());
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), ink);
    return pixmap;
}

}  // namespace

QIcon statusIcon(const QString& resource, const QString& themeName, const QColor& ink) {
    QSvgRenderer drawing(resource);
    QIcon icon;
    if (drawing.isValid()) {
        for (int scale : scales) {
            icon.addPixmap(tinted(pointSize * scale, ink, [&](QPainter& p, const QRect& r) { drawing.render(&p, r); }));
        }
        return icon;
    }
    icon = QIcon::fromTheme(themeName);
    if (!icon.isNull()) return icon;
    for (int scale : scales) {
        icon.addPixmap(tinted(pointSize * scale, ink, [&](QPainter& p, const QRect& r) {
            QFont font = p.font();
            font.setBold(true);
            font.setPixelSize(r.height() * 2 / 3);
            p.setFont(font);
            p.drawText(r, Qt::AlignCenter, QString::fromLatin1(statusIconTitle));
        }));
    }
    return icon;
}

QIcon statusIcon() {
    return statusIcon(QString::fromLatin1(statusIconResource), QString::fromLatin1(statusIconThemeName),
                      QGuiApplication::palette().color(QPalette::WindowText));
}

}  // namespace fernlatch::menu
