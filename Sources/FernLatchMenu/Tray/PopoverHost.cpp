#include "FernLatchMenu/Tray/PopoverHost.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "FernLatchMenu/Tray/X11FocusWatch.h"
#include "Ostrel/KeyboardRule.h"

namespace fernlatch::menu {

namespace {

constexpr Qt::WindowFlags popoverFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
constexpr char activationTokenVariable[] = "XDG_ACTIVATION_TOKEN";

// On Wayland a window has no global position to take and cannot hold the pointer.
bool desktopPlaces() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// A Wayland session, the program native or an X client of it: a pointer held through X never sees a
// press on a Wayland window, so the focus leaving the popover stands for the click outside.
bool waylandSession() {
    return desktopPlaces() || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

}  // namespace

PopoverHost::PopoverHost(std::unique_ptr<QWidget> content)
    : QWidget(nullptr, popoverFlags), content_(content.release()) {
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
    ostrel::followKeyboardRule(*this);
    if (waylandSession()) {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
            if (isVisible() && !pinned_ && focused != windowHandle()) closeUnlessOwned(focused);
        });
    }
    if (waylandSession() && !desktopPlaces()) {
        focusWatch_ = std::make_unique<X11FocusWatch>([this] {
            if (isVisible() && !pinned_) closeUnlessOwned(nullptr);
        });
    }
}

PopoverHost::~PopoverHost() = default;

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

void PopoverHost::showAt(const QRect& anchor, const QString& activationToken) {
    if (isVisible()) return;
    anchor_ = anchor;
    cursor_ = QCursor::pos();
    place();
    // The toolkit hands the compositor the token of XDG_ACTIVATION_TOKEN with the window's activation, and
    // consumes it; it is set only meanwhile, so that no later window takes a token that was not its own.
    if (!activationToken.isEmpty()) qputenv(activationTokenVariable, activationToken.toUtf8());
    show();
    raise();
    activateWindow();
    if (!activationToken.isEmpty()) qunsetenv(activationTokenVariable);
    content_->setFocus(Qt::PopupFocusReason);
    qApp->installEventFilter(this);
    holdPointer(!pinned_);
}

QSize PopoverHost::sizeHint() const {
    // What a layout would give the view: its wish within its own bounds. (The scroll area's own hint is
    // bounded by its font, not by the screen.)
    return content_->sizeHint()
        .expandedTo(content_->minimumSizeHint())
        .expandedTo(content_->minimumSize())
        .boundedTo(content_->maximumSize());
}

void PopoverHost::place() {
    const QPoint probe = anchor_.isEmpty() ? cursor_ : anchor_.center();
    QScreen* screen = QGuiApplication::screenAt(probe);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QSize wanted = sizeHint();
    content_->resize(wanted);
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(QPoint(), wanted);
    QSize size = wanted;
    if (wanted.height() > area.height()) {
        size = {wanted.width() + scroll_->verticalScrollBar()->sizeHint().width(), area.height()};
    }
    if (desktopPlaces()) {
        // A window of a fixed size is one that tiling compositors float instead of tiling it.
        setFixedSize(size);
    } else {
        resize(size);
        move(placement(size, anchor_, cursor_, area));
    }
}

bool PopoverHost::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate:
        // A window manager maps the window later than show() returns, and a grab needs it mapped.
        holdPointer(!pinned_);
        break;
    case QEvent::WindowDeactivate:
        // A window of its own on top (an alert, the file picker) takes the pointer's presses itself.
        holdPointer(false);
        break;
    case QEvent::Hide:
        holdPointer(false);
        qApp->removeEventFilter(this);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool PopoverHost::eventFilter(QObject* watched, QEvent* event) {
    // The view shows something else (a card, a tab, a phone more or less): it is given its new height.
    if (watched == content_ && event->type() == QEvent::LayoutRequest && isVisible()) place();
    // A press in another window of this program, which the pointer's holder does not see.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && !pinned_ && isVisible()) {
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        if (window != this) closeUnlessOwned(window->windowHandle());
    }
    return false;
}

void PopoverHost::mousePressEvent(QMouseEvent* event) {
    // Held, the pointer's presses come here wherever they are.
    if (!pinned_ && !rect().contains(event->position().toPoint())) {
        closeUnlessOwned(nullptr);
        return;
    }
    QWidget::mousePressEvent(event);
}

void PopoverHost::holdPointer(bool hold) {
    if (desktopPlaces()) return;  // the focus moving away stands in for the outside click
    if (QWindow* window = windowHandle(); window != nullptr && (!hold || isVisible()))
        window->setMouseGrabEnabled(hold);
}

bool PopoverHost::ownsWindow(const QWindow* window) const {
    if (QApplication::activeModalWidget() != nullptr) return true;
    for (; window != nullptr; window = window->transientParent()) {
        if (window == windowHandle()) return true;
    }
    return false;
}

void PopoverHost::closeUnlessOwned(const QWindow* pressed) {
    if (!ownsWindow(pressed)) close();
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
    holdPointer(!pinned);
}

}  // namespace fernlatch::menu
