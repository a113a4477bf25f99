// The welcome window's step dots: nothing on the intro, else one dot per pairing step (1 to 3), the dot
// of the current step a wide capsule. Dots up to the current step are in the accent colour, the later
// ones grey. A dot before the current step, and below 3, can be clicked to go back to its step.
//
//     auto* dots = new StepDots([this](int step) { goBackTo(step); });
//     dots->setStep(2);   // dot 1 clickable, dot 2 wide, dot 3 grey
//
// Changes of the widths slide over 0.2 s, ease-out, or jump when the desktop asks for reduced motion.
// Each dot is a button that assistive technology reads as "Step 2 of 3"; the dots are for the pointer and
// never take the keyboard focus. Main thread only.
#pragma once

#include <QWidget>

#include <array>
#include <functional>

class QAbstractButton;

namespace fernlatch::menu {

class StepDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int count = 3;

    explicit StepDots(std::function<void(int step)> onClick, QWidget* parent = nullptr);

    void setStep(int step);
    // Dot `step` (1 to 3).
    QAbstractButton* dot(int step) const;

private:
    class Dot;
    std::array<Dot*, count> dots_{};
};

}  // namespace fernlatch::menu
