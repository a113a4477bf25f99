/*
 * Hosts one view at a time in a margin-free vertical layout, paints its own background, and turns
 * window-manager closes into a call to the owner's handler.
 */
#include "Share/ShareWindow.h"

#include <QCloseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Ostrel/Theme.h"
#include "Ostrel/WindowPlacement.h"

namespace fernlatch::share {

ShareWindow::ShareWindow() : QWidget(nullptr, Qt::Dialog), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("shareWindow"));
    setWindowTitle(shareWindowTitle);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    ostrel::repaintOnAppearanceChange(this);
}

void ShareWindow::present(QWidget* view, int height) {
    // view_ is a QPointer, so a view already destroyed elsewhere reads as null and is skipped.
    if (view_) {
        view_->hide();
        view_->deleteLater();
    }
    view_ = view;
    layout_->addWidget(view, 0, Qt::AlignTop);
    setFixedSize(contentWidth, height);
}

void ShareWindow::showCentred() {
    ostrel::showCentred(*this);
}

void ShareWindow::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ostrel::Theme::textBackground.resolved());
}

void ShareWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open; only the handler's owner hides it.
    event->ignore();
    if (onCloseRequest_) onCloseRequest_();
}

}  // namespace fernlatch::share
