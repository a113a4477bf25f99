/*
 * Puts one receive prompt at a time on screen. show() removes any earlier window, builds a
 * PromptWindow around an ApprovalView, places it at the top right of the primary screen and shows
 * it. The caller's answer is copied into three callbacks: decline, accept and the window's close.
 * close() hides the window without a close event, so it sends no answer.
 */
#include "FernLatchMenu/Windows/Approval/ApprovalPanel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

#include "FernLatchMenu/Windows/Approval/ApprovalView.h"
#include "Ostrel/KeyboardRule.h"

namespace fernlatch::menu {

namespace {

// Closed by the desktop, by Escape or by Ctrl+W, the prompt declines; close() only hides it, unanswered.
class PromptWindow : public QWidget {
public:
    explicit PromptWindow(std::function<void()> decline)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          decline_(std::move(decline)) {
        ostrel::followKeyboardRule(*this);
    }

protected:
    // The base call leaves the event accepted. std::exchange empties decline_ before calling it,
    // so a second close event finds nothing to call and cannot answer twice.
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && decline_) std::exchange(decline_, {})();
    }

private:
    std::function<void()> decline_;
};

}  // namespace

ApprovalPanel::~ApprovalPanel() = default;

void ApprovalPanel::show(const Offer& offer, std::function<void(bool accepted)> answer) {
    // A prompt still on screen goes away unanswered before the new one takes its place.
    close();
    window_ = std::make_unique<PromptWindow>([answer] { answer(false); });
    window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setWindowTitle(QString::fromStdString(offer.peerName + " wants to send"));
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ApprovalView(
        offer, [answer] { answer(false); }, [answer] { answer(true); }, window_.get()));
    const QSize size = window_->sizeHint();
    window_->resize(size);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Right-aligned inside the margin: on an available area at x 0 and 1920 wide, a 320 wide
        // window lands at x 1920 - 320 - 12 = 1588, and at y 12.
        window_->move(available.x() + available.width() - size.width() - margin, available.y() + margin);
    }
    window_->show();
    window_->raise();
}

void ApprovalPanel::close() {
    // The answer may come from one of the window's own buttons, still on the stack: delete it later.
    if (QWidget* window = window_.release()) {
        window->hide();
        window->deleteLater();
    }
}

}  // namespace fernlatch::menu
