// An indeterminate progress indicator of the small size, 16 × 16 pt: twelve spokes in
// Theme::inkSecondary, the brightest one stepping round twelve times a second, each following spoke fainter.
//
//     row->addWidget(new ActivitySpinner(this));
//
// It turns for as long as it exists and lets the mouse through to what lies under it. Main thread only.
#pragma once

#include <QWidget>

class QTimer;

namespace ostrel {

class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    explicit ActivitySpinner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int spokes = 12;
    QTimer* timer_;
    int step_ = 0;
};

}  // namespace ostrel
