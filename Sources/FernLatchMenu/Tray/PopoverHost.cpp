#include "FernLatchMenu/Tray/PopoverHost.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <QVBoxLayout>

#include <algorithm>

namespace fernlatch::menu {

namespace {

constexpr Qt::WindowFlags transientFlags = Qt::Popup | Qt::FramelessWindowHint;
constexpr Qt::WindowFlags pinnedFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

// On Wayland a window cannot place itself, and a popup needs a window of the program that the user has
// just clicked, which a key, a command or the tray's message never gives: there the popover is a plain
// frameless window where the desktop puts it, which closes when another window takes the focus.
bool desktopPlaces() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

PopoverHost::PopoverHost(std::unique_ptr<QWidget> content)
    : QWidget(nullptr, desktopPlaces() ? pinnedFlags : transientFlags), content_(content.release()) {
    setObjectName(QStringLiteral("FernLatchPopover"));
    setWindowTitle(QStringLiteral("FernLatch"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    content_->installEventFilter(this);
    if (desktopPlaces()) {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
            const bool ours =
                focused != nullptr && (focused == windowHandle() || focused->transientParent() == windowHandle());
            if (isVisible() && !pinned_ && !ours) close();
        });
    }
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
    anchor_ = anchor;
    cursor_ = QCursor::pos();
    place();
    show();
    raise();
    activateWindow();
    content_->setFocus(Qt::PopupFocusReason);
}

void PopoverHost::place() {
    const QPoint probe = anchor_.isEmpty() ? cursor_ : anchor_.center();
    QScreen* screen = QGuiApplication::screenAt(probe);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    resize(size);
    if (desktopPlaces()) return;
    move(placement(size, anchor_, cursor_, screen != nullptr ? screen->availableGeometry() : QRect(QPoint(), size)));
}

bool PopoverHost::eventFilter(QObject* watched, QEvent* event) {
    // The view shows something else (a card, a tab, a phone more or less): it is given its new height.
    if (watched == content_ && event->type() == QEvent::LayoutRequest && isVisible()) place();
    return false;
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
    if (desktopPlaces()) return;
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
