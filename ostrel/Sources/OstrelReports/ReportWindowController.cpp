/*
 * Keeps one top-level window that shows one ReportView at a time. ReportWindowController::show
 * makes the ReportWindow on first use, builds a new view whose close callback goes through a
 * QPointer, swaps the view in with present(), then shows the window centred and focuses the view.
 * ReportWindow's counted_ flag records whether it has told DockPresence it is open. Because of
 * that flag, showing, closing and destroying the window give exactly one windowClosed for each
 * windowOpened.
 */
#include "OstrelReports/ReportWindowController.h"

#include <QCloseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

#include "DesktopPlatform/DockPresence.h"
#include "Ostrel/KeyboardRule.h"
#include "Ostrel/Theme.h"
#include "Ostrel/WindowPlacement.h"

namespace ostrel::reports {

using fernlatch::platform::DockPresence;

// Titled and closable, neither resizable nor minimisable; its size is always its view's.
class ReportWindow : public QWidget {
public:
    ReportWindow()
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowCloseButtonHint) {
        setWindowTitle(ReportWindowController::title);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // With SetFixedSize the layout pins the window to its content's size hint. That is how the
        // window resizes as the view grows or shrinks, and why the user cannot drag it.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        repaintOnAppearanceChange(this);
        followKeyboardRule(*this);
    }

    ~ReportWindow() override {
        // A window that was shown and then destroyed without a close still gives back its
        // DockPresence count.
        if (counted_) DockPresence::windowClosed();
    }

    // Puts `view` in place of the one shown so far, which goes at the next turn of the event loop.
    void present(ReportView* view) {
        if (auto* old = findChild<ReportView*>(QString(), Qt::FindDirectChildrenOnly)) {
            old->hide();
            // Unparenting takes the old view out of the layout at once, so only the new view sets
            // the size. deleteLater keeps the old view alive until control returns to the event
            // loop.
            old->setParent(nullptr);
            old->deleteLater();
        }
        layout()->addWidget(view);
        // Applies the new size now, so showCentred positions the window at its final size.
        layout()->activate();
    }

    void showCentred() {
        // std::exchange returns the previous flag, so showing an already open window again does
        // not count it twice.
        if (!std::exchange(counted_, true)) DockPresence::windowOpened();
        ostrel::showCentred(*this);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::windowBg.resolved()); }

    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // Only an accepted close uncounts, and only once.
        if (event->isAccepted() && std::exchange(counted_, false)) DockPresence::windowClosed();
    }

private:
    bool counted_ = false;  // shown and not closed since
};

ReportWindowController::ReportWindowController(ReportView::Delay delay) : delay_(std::move(delay)) {}

ReportWindowController::~ReportWindowController() = default;

QWidget* ReportWindowController::window() const {
    return window_.get();
}

void ReportWindowController::show(std::shared_ptr<ReportModel> model) {
    if (!window_) window_ = std::make_unique<ReportWindow>();
    // If the window is gone by the time the view asks to close, the callback does nothing.
    QPointer<QWidget> window(window_.get());
    auto* view = new ReportView(
        std::move(model),
        [window] {
            if (window) window->close();
        },
        delay_);
    // view_ is a QPointer, so view() reads null once this view is deleted.
    view_ = view;
    window_->present(view);
    window_->showCentred();
    view->setFocus();
}

}  // namespace ostrel::reports
