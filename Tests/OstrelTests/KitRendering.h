// Rendering kit widgets off screen for the Ostrel ui tests: at a chosen display scale, in a pinned
// appearance and accent, with pixels read back in points.
//
//     AppearanceScope dark(Appearance::dark);
//     QImage image = renderAt(widget, 2.0, Theme::windowBg.resolved());
//     QColor c = pixelAt(image, {12, 12});   // the device pixel under that point
#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>

#include "DesktopPlatform/Appearance.h"

namespace ostrel::testing {

inline const QColor pinnedAccent{0x0A, 0x84, 0xFF};

// Pins the appearance and the accent for the scope's life.
class AppearanceScope {
public:
    explicit AppearanceScope(fernlatch::platform::Appearance appearance) {
        auto& provider = fernlatch::platform::AppearanceProvider::shared();
        provider.setOverride(appearance);
        provider.setAccentOverride(pinnedAccent);
    }
    ~AppearanceScope() {
        auto& provider = fernlatch::platform::AppearanceProvider::shared();
        provider.setOverride(std::nullopt);
        provider.setAccentOverride(std::nullopt);
    }
    AppearanceScope(const AppearanceScope&) = delete;
    AppearanceScope& operator=(const AppearanceScope&) = delete;
};

// Interface effects on or off (off is the desktop's reduced motion) for the scope's life.
class MotionScope {
public:
    explicit MotionScope(bool effects) : saved_(QApplication::isEffectEnabled(Qt::UI_General)) {
        QApplication::setEffectEnabled(Qt::UI_General, effects);
    }
    ~MotionScope() { QApplication::setEffectEnabled(Qt::UI_General, saved_); }
    MotionScope(const MotionScope&) = delete;
    MotionScope& operator=(const MotionScope&) = delete;

private:
    bool saved_;
};

// Lays the widget out as if shown (without putting it on screen) at its size hint unless already sized.
inline void layOut(QWidget& widget, QSize size = {}) {
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    widget.resize(size.isValid() ? size : widget.sizeHint().expandedTo(widget.minimumSizeHint()));
    QApplication::processEvents();
}

inline QImage renderAt(QWidget& widget, qreal scale, const QColor& background) {
    QImage image(QSize(static_cast<int>(std::ceil(widget.width() * scale)),
                       static_cast<int>(std::ceil(widget.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(background);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

inline QColor pixelAt(const QImage& image, QPointF point) {
    const qreal scale = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(point.x() * scale), static_cast<int>(point.y() * scale));
}

// Where the gallery PNGs go: <build>/Tests/gallery/<appearance>/, beside the test programs.
inline QString galleryFolder(const QString& appearance) {
    const QString folder = QApplication::applicationDirPath() + QStringLiteral("/gallery/") + appearance;
    QDir().mkpath(folder);
    return folder;
}

}  // namespace ostrel::testing
