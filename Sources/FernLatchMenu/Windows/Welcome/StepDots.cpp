/*
 * Builds three Dot buttons in a row and drives them from setStep, which tells each dot whether it
 * is reached, current and clickable. A dot's width is the only thing that animates. present()
 * either jumps to the target width or runs a QVariantAnimation whose every value becomes the fixed
 * width, and the layout shifts the neighbouring dots to match. Colour follows the reached state
 * and is resolved at paint.
 */
#include "FernLatchMenu/Windows/Welcome/StepDots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

#include "FernLatchMenu/DesignSystem/Palette.h"
#include "Ostrel/Painting.h"

namespace fernlatch::menu {

namespace {

constexpr int narrow = 6;
constexpr int wide = 20;
constexpr int dotHeight = 6;
constexpr int padding = 8;
constexpr int slideMs = 200;
constexpr int dotSpacing = 4;

}  // namespace

// A capsule padded 8 above and below; the padded rectangle is what takes the click.
class StepDots::Dot : public QAbstractButton {
public:
    explicit Dot(int step, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("stepDot%1").arg(step));
        setAccessibleName(QStringLiteral("Step %1 of 3").arg(step));
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(narrow, dotHeight + 2 * padding);
        slide_.setDuration(slideMs);
        slide_.setEasingCurve(QEasingCurve::OutQuad);
        connect(&slide_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& width) { setFixedWidth(width.toInt()); });
        ostrel::repaintOnAppearanceChange(this);
    }

    void present(bool reached, bool current, bool clickable) {
        reached_ = reached;
        setEnabled(clickable);
        const int target = current ? wide : narrow;
        // Stops any slide still running, so a quick second change starts from the width the dot
        // has now.
        slide_.stop();
        // Jumps when the width is already right, when the desktop has general UI effects off, or
        // while the dot is hidden.
        if (target == width() || !QApplication::isEffectEnabled(Qt::UI_General) || !isVisible()) {
            setFixedWidth(target);
        } else {
            slide_.setStartValue(width());
            slide_.setEndValue(target);
            slide_.start();
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush((reached_ ? Theme::accent : Theme::toggleOff).resolved());
        painter.drawPath(ostrel::roundedShape(QRectF(0, padding, width(), dotHeight), dotHeight / 2.0));
    }

private:
    QVariantAnimation slide_;
    bool reached_ = false;
};

StepDots::StepDots(std::function<void(int step)> onClick, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(dotSpacing);
    for (int step = 1; step <= count; ++step) {
        auto* dot = new Dot(step, this);
        // Each lambda captures its own step and a copy of onClick, so the handler receives 1, 2 or
        // 3.
        connect(dot, &QAbstractButton::clicked, this, [onClick, step] { onClick(step); });
        row->addWidget(dot, 0, Qt::AlignVCenter);
        dots_[static_cast<std::size_t>(step - 1)] = dot;
    }
}

void StepDots::setStep(int step) {
    for (int i = 1; i <= count; ++i) {
        Dot* dot = dots_[static_cast<std::size_t>(i - 1)];
        // Step 0 hides every dot, but present() still runs so the dots are up to date once shown.
        dot->setVisible(step != 0);
        // For step 3, dots 1 to 3 are reached, dot 3 is wide, and dots 1 and 2 are clickable. Dot
        // 3 and the current dot are never clickable.
        dot->present(i <= step, i == step, i < count && i < step);
    }
}

QAbstractButton* StepDots::dot(int step) const {
    // at() throws std::out_of_range for a step outside 1 to 3.
    return dots_.at(static_cast<std::size_t>(step - 1));
}

}  // namespace fernlatch::menu
