#include "Ostrel/HostedWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <utility>

#include "DesktopPlatform/DockPresence.h"
#include "Ostrel/KeyboardRule.h"
#include "Ostrel/WindowPlacement.h"

namespace ostrel {

namespace {

using fernlatch::platform::DockPresence;

// The top-level widget around the hosted view; tells its owner once when a close went through. Once the
// desktop has framed it and put it on a screen, the frame with its title bar is fitted to that screen.
class HostWindow : public QWidget {
public:
    explicit HostWindow(std::function<void()> closed) : closed_(std::move(closed)) { followKeyboardRule(*this); }

    // After this the window no longer calls its owner, which may be gone before the window is deleted.
    void detach() { closed_ = {}; }

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && closed_) std::exchange(closed_, {})();
    }

    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (!framed_) windowHandle()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            framed_ = true;
            const QRect frame = frameGeometry();
            const QRect fitted = fittedInto(frame, screen()->availableGeometry());
            if (fitted != frame) move(fitted.topLeft());
        }
        return false;
    }

private:
    std::function<void()> closed_;
    bool framed_ = false;
};

// Saved frames are "x y width height" in the screen's device-independent pixels.
QString frameText(const QRect& frame) {
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> parseFrame(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 4) return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

}  // namespace

HostedWindow::HostedWindow(QSize size, QString autosaveName, bool resizable, ContentFactory makeContent,
                           fernlatch::platform::DefaultsStore& defaults)
    : size_(size), autosaveName_(std::move(autosaveName)), resizable_(resizable), makeContent_(std::move(makeContent)),
      defaults_(defaults) {}

HostedWindow::~HostedWindow() {
    if (window_) release();
}

QString HostedWindow::frameKey(const QString& autosaveName) {
    return QStringLiteral("windowFrame.") + autosaveName;
}

void HostedWindow::show() {
    if (!window_) makeWindow();
    if (!counted_) {
        DockPresence::windowOpened();
        counted_ = true;
    }
    window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void HostedWindow::setTitle(QString title) {
    title_ = std::move(title);
    if (window_) window_->setWindowTitle(title_);
}

void HostedWindow::close() {
    if (window_) window_->close();
}

bool HostedWindow::isVisible() const {
    return window_ && window_->isVisible();
}

void HostedWindow::makeWindow() {
    auto* window = new HostWindow([this] { windowClosed(); });
    window->setWindowTitle(title_);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeContent_().release());
    if (resizable_) {
        window->setMinimumSize(size_);
        window->resize(size_);
    } else {
        window->setFixedSize(size_);
    }
    window_ = window;
    placeWindow();
}

void HostedWindow::placeWindow() {
    if (auto frame = savedFrame()) {
        // Saved on another screen, or at another scale, the frame may no longer fit where it was.
        const QRect area = QGuiApplication::screenAt(frame->topLeft())->availableGeometry();
        const QSize size = resizable_ ? frame->size().boundedTo(area.size()).expandedTo(size_) : window_->size();
        window_->resize(size);
        window_->move(fittedInto(QRect(frame->topLeft(), size), area).topLeft());
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect centred(QPoint(), window_->size());
        centred.moveCenter(screen->availableGeometry().center());
        window_->move(centred.topLeft());
    }
}

void HostedWindow::windowClosed() {
    release();
    // Last, and through a copy: onClose may destroy this object.
    if (auto onClose = onClose_) onClose();
}

// The window may be inside its own close event here, so it is deleted later rather than now.
void HostedWindow::release() {
    saveFrame();
    if (std::exchange(counted_, false)) DockPresence::windowClosed();
    auto* window = static_cast<HostWindow*>(std::exchange(window_, nullptr));
    window->detach();
    window->hide();
    window->deleteLater();
}

std::optional<QRect> HostedWindow::savedFrame() const {
    auto text = defaults_.string(frameKey(autosaveName_).toStdString());
    if (!text) return std::nullopt;
    auto frame = parseFrame(QString::fromStdString(*text));
    if (!frame || !QGuiApplication::screenAt(frame->topLeft())) return std::nullopt;
    return frame;
}

void HostedWindow::saveFrame() const {
    const QRect frame(window_->pos(), window_->size());
    defaults_.setString(frameKey(autosaveName_).toStdString(), frameText(frame).toStdString());
}

}  // namespace ostrel
