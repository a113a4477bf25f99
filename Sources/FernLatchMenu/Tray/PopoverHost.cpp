#include "FernLatchMenu/Tray/PopoverHost.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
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
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view keeps the size it asks for; place() gives it that size and the window what fits.
    scroll_->setWidgetResizable(false);
    scroll_->setWidget(content_);
    scroll_->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll_);
    content_->installEventFilter(this);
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
    // What a layout would give the view: its wish within its own bounds.
    const QSize wanted = content_->sizeHint()
                             .expandedTo(content_->minimumSizeHint())
                             .expandedTo(content_->minimumSize())
                             .boundedTo(content_->maximumSize());
    content_->resize(wanted);
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(QPoint(), wanted);
    QSize size = wanted;
    if (wanted.height() > area.height()) {
        size = {wanted.width() + scroll_->verticalScrollBar()->sizeHint().width(), area.height()};
    }
    resize(size);
    move(placement(size, anchor_, cursor_, area));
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
