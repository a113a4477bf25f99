/*
 * Places windows: it centres one on the pointer's screen before showing it, and shifts a frame so
 * that it lies within an area.
 */
#include "Ostrel/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ostrel {

void showCentred(QWidget& window) {
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    window.raise();
    window.activateWindow();
}

QRect fittedInto(const QRect& frame, const QRect& area) {
    // right() is left() + width() − 1, hence the + 1. With an area of 0..1919, a 400-wide frame at
    // 1700 moves to 1520; max keeps an oversized frame at the left edge.
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    return frame.translated(x - frame.left(), y - frame.top());
}

}  // namespace ostrel
