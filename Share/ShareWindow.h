// The share helper's one window: 400 pt wide, as tall as the view it shows, on the text background colour
// of the current appearance, titled "Share with FernLatch" (shareWindowTitle) so that people and scripts
// can find it.
//
//     ShareWindow window;
//     window.setOnCloseRequest([&] { if (!busy) finish(ShareError::cancelled()); });
//     window.present(status, status->contentHeight());
//     window.showCentred();
//
// present() takes the view, pins it to the top edge, sets the window's fixed size and lets the view it
// replaces go at the next turn of the event loop (the view may be in one of its own callbacks). A close
// from the window manager is never carried out by the window itself: it asks the close-request handler,
// whose owner decides, and hides the window when it is done with it. Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace fernlatch::share {

inline const QString shareWindowTitle = QStringLiteral("Share with FernLatch");

class ShareWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 400;

    ShareWindow();

    void present(QWidget* view, int height);
    QWidget* view() const { return view_; }

    // Shows the window centred on the screen under the pointer and asks for the keyboard focus.
    void showCentred();

    void setOnCloseRequest(std::function<void()> onCloseRequest) { onCloseRequest_ = std::move(onCloseRequest); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QVBoxLayout* layout_;
    QPointer<QWidget> view_;
    std::function<void()> onCloseRequest_;
};

}  // namespace fernlatch::share
