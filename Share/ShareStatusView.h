// What the share window shows while a batch is staged, and when the share failed: one line of text centred
// in 400 × 84 pt with a small spinner while the batch is staged, and a button on the right.
//
//     window.present(new ShareStatusView(QStringLiteral("Sending…"), [&] { stop.request_stop(); }),
//                    ShareStatusView::contentHeight);                       // a "Cancel" button
//     window.present(ShareStatusView::failure(error.what(), [&] { finish(error); }), …);   // an "OK" button
//
// Its object name is "shareStatus" ("shareFailure" for a failure) and its accessible name the text.
// Escape presses the button, and so does Return for a failure (never for Cancel: the Return that sent the
// files must not cancel them).
#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace ostrel {
class ThemeLabel;
}

namespace fernlatch::share {

class ShareStatusView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentHeight = 84;

    // The spinner and `text`, with a "Cancel" button that calls `onCancel` when one is given.
    explicit ShareStatusView(const QString& text, std::function<void()> onCancel = {}, QWidget* parent = nullptr);
    // `text` (wrapped on two lines at most) and an "OK" button that calls `onClose`.
    static ShareStatusView* failure(const QString& text, std::function<void()> onClose);

    QString text() const;
    // "Cancel" or "OK"; null when there is none.
    QAbstractButton* button() const { return button_; }

private:
    enum class Kind { working, failed };

    ShareStatusView(Kind kind, const QString& text, std::function<void()> onButton, QWidget* parent);

    ostrel::ThemeLabel* label_;
    QAbstractButton* button_ = nullptr;
};

}  // namespace fernlatch::share
