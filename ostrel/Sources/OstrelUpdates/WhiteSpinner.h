// The white 13 pt spinner of busy buttons. With a progress p it is a ring filled from the top, clockwise,
// to max(p, 0.04) of the way round (a full ring from 1 on), over a faint full ring; a change of p moves
// the arc with a 0.25 s ease-out. Without progress an arc spins at 300° a second while its length swings
// between 10 % and 75 % of the ring every 1.5 s.
//
//     auto* spinner = new WhiteSpinner;
//     spinner->setProgress(0.45);          // std::nullopt: endless
//
// It has no text of its own: the busy button's text says what happens.
#pragma once

#include <QWidget>

#include <optional>

class QTimer;
class QVariantAnimation;

namespace ostrel::updates {

class WhiteSpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int size = 13;

    explicit WhiteSpinner(QWidget* parent = nullptr);

    void setProgress(std::optional<double> progress);
    std::optional<double> progress() const { return progress_; }

    // The arc to draw: its start and its length in turns (1 = the whole ring), clockwise from the top,
    // for the fraction shown now or, without progress, at `seconds` on a steady clock.
    struct Arc {
        double start;
        double length;
    };
    static Arc determinateArc(double shown);
    static Arc endlessArc(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::optional<double> progress_;
    double shown_ = 0;  // the fraction drawn, on its way to progress_
    QVariantAnimation* animation_;
    QTimer* frames_;
};

}  // namespace ostrel::updates
