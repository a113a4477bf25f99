#include "Share/ShareFonts.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#include "Ostrel/Theme.h"

namespace fernlatch::share {

QFont shareFont(qreal size, QFont::Weight weight) {
    if (size == std::floor(size)) return ostrel::themeFont(static_cast<int>(size), weight);
    // A pixel size is whole; a point size is not, and Qt turns it into pixels at the screen's logical dpi.
    QFont font = ostrel::themeFont(static_cast<int>(std::round(size)), weight);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    font.setPointSizeF(size * 72.0 / dpi);
    return font;
}

}  // namespace fernlatch::share
