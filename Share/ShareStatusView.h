// What the share window shows while a batch is staged, and when the share failed or left files out: a
// line of text centred in 400 × 84 pt with a small spinner while the batch is staged, and a button on the
// right.
//
//     auto* status = new ShareStatusView(QStringLiteral("Sending…"), [&] { stop.request_stop(); });
//     window.present(status, status->contentHeight());                       // a "Cancel" button
//     auto* notice = ShareStatusView::failure(error.what(), [&] { finish(error); });
//     window.present(notice, notice->contentHeight());                       // an "OK" button
//
// A notice's text is broken into lines that fit beside its button, between words where it can and anywhere
// in a word too long for a line (a path); the view is as tall as its lines need, 84 pt at least, and shows
// at most maxLines of them, the last shortened with "…" when more would follow. Whatever is shown, the
// view's and the label's accessible names are the whole text.
//
// Its object name is "shareStatus" ("shareFailure" for a notice). Escape presses the button, and so does
// Return for a notice (never for Cancel: the Return that sent the files must not cancel them).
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
    static constexpr int width = 400;
    static constexpr int minimumHeight = 84;
    static constexpr int maxLines = 8;

    // The spinner and `text`, with a "Cancel" button that calls `onCancel` when one is given.
    explicit ShareStatusView(const QString& text, std::function<void()> onCancel = {}, QWidget* parent = nullptr);
    // `text` and an "OK" button that calls `onClose`.
    static ShareStatusView* failure(const QString& text, std::function<void()> onClose);

    // The whole text, also where the view shows it shortened.
    QString text() const { return text_; }
    int contentHeight() const { return height(); }
    // "Cancel" or "OK"; null when there is none.
    QAbstractButton* button() const { return button_; }

private:
    enum class Kind { working, failed };

    ShareStatusView(Kind kind, const QString& text, std::function<void()> onButton, QWidget* parent);

    QString text_;
    ostrel::ThemeLabel* label_;
    QAbstractButton* button_ = nullptr;
};

}  // namespace fernlatch::share
