#include "FernLatchMenu/Tray/PopoverHost.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace fernlatch::menu {

namespace {

constexpr Qt::WindowFlags transientFlags = Qt::Popup | Qt::FramelessWindowHint;
constexpr Qt::WindowFlags pinnedFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

}  // namespace

PopoverHost::PopoverHost(std::unique_ptr<QWidget> content)
    : QWidget(nullptr, transientFlags), content_(content.release()) {
    setObjectName(QStringLiteral("FernLatchPopover"));
    setWindowTitle(QStringLiteral("FernLatch"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
}

QPoint PopoverHost::placement(QSize size, const QRect& anchor, QPoint cursor, const QRect& screen) {
    QPoint place = cursor;
    if (!anchor.isEmpty()) {
        const int left = anchor.center().x() - size.width() / 2;
        const bool atBottom = anchor.center().y() > screen.center().y();
        place = atBottom ? QPoint(left, anchor.top() - gap - size.height()) : QPoint(left, anchor.bottom() + 1 + gap);
    }
    const int x = std::clamp(place.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    const int y = std::clamp(place.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

void PopoverHost::showAt(const QRect& anchor) {
    if (isVisible()) return;
    const QPoint cursor = QCursor::pos();
    const QPoint probe = anchor.isEmpty() ? cursor : anchor.center();
    QScreen* screen = QGuiApplication::screenAt(probe);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    resize(size);
    move(placement(size, anchor, cursor, screen != nullptr ? screen->availableGeometry() : QRect(QPoint(), size)));
    show();
    raise();
    activateWindow();
}

void PopoverHost::toggle(const QRect& anchor) {
    if (isVisible()) {
        close();
    } else {
        showAt(anchor);
    }
}

void PopoverHost::setPinned(bool pinned) {
    if (pinned == pinned_) return;
    pinned_ = pinned;
    const bool shown = isVisible();
    const QPoint place = pos();
    // A new kind of window: Qt hides it, and a shown one comes back at the same place.
    setWindowFlags(pinned ? pinnedFlags : transientFlags);
    if (shown) {
        move(place);
        show();
    }
}

void PopoverHost::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace fernlatch::menu
