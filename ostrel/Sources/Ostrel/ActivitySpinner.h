// An indeterminate progress indicator, 16 × 16 pt in the small size and 32 × 32 pt in the regular one:
// twelve spokes in Theme::inkSecondary, the brightest one stepping round twelve times a second, each
// following spoke fainter.
//
//     row->addWidget(new ActivitySpinner(this));
//     column->addWidget(new ActivitySpinner(ActivitySpinner::Size::regular));
//
// It turns for as long as it exists and lets the mouse through to what lies under it. Main thread only.
#pragma once

#include <QWidget>

class QTimer;

namespace ostrel {

class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    enum class Size { small = 16, regular = 32 };

    explicit ActivitySpinner(QWidget* parent = nullptr);
    explicit ActivitySpinner(Size size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int spokes = 12;
    QTimer* timer_;
    int step_ = 0;
};

}  // namespace ostrel
