// What the share window shows while a batch is staged: a small spinner and one line of text, centred in
// 400 × 84 pt. It has no control; it stays until the share ends.
//
//     window.present(new ShareStatusView(QStringLiteral("Sending…")), ShareStatusView::contentHeight);
//
// Its object name is "shareStatus" and its accessible name the text.
#pragma once

#include <QWidget>

namespace ostrel {
class ThemeLabel;
}

namespace fernlatch::share {

class ShareStatusView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentHeight = 84;

    explicit ShareStatusView(const QString& text, QWidget* parent = nullptr);

    QString text() const;

private:
    ostrel::ThemeLabel* label_;
};

}  // namespace fernlatch::share
