/*
 * Paints the update spinner and drives its motion. setProgress switches between two modes: with a
 * value, a QVariantAnimation eases shown_ toward it; without one, a 16 ms timer repaints the
 * clock-driven endless arc, but only while the widget is visible. paintEvent turns either mode
 * into an Arc and draws it.
 */
#include "OstrelUpdates/WhiteSpinner.h"

#include <QDateTime>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostrel::updates {
namespace {

constexpr qreal lineWidth = 2;

}  // namespace

WhiteSpinner::WhiteSpinner(QWidget* parent)
    : QWidget(parent), animation_(new QVariantAnimation(this)), frames_(new QTimer(this)) {
    setFixedSize(size, size);
    animation_->setDuration(250);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
    // The endless arc is redrawn every frame, but only while it can be seen.
    frames_->setInterval(16);
    connect(frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void WhiteSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!progress_) frames_->start();
}

void WhiteSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_->stop();
}

void WhiteSpinner::setProgress(std::optional<double> progress) {
    const bool wasEndless = !progress_;
    progress_ = progress;
    if (!progress_) {
        animation_->stop();
        if (isVisible()) frames_->start();
        update();
        return;
    }
    frames_->stop();
    // Coming from the endless arc there is no earlier fraction, so the ring jumps to the value
    // instead of animating.
    if (wasEndless) {
        shown_ = *progress_;  // nothing to move from
        update();
        return;
    }
    animation_->stop();
    animation_->setStartValue(shown_);
    animation_->setEndValue(*progress_);
    animation_->start();
}

WhiteSpinner::Arc WhiteSpinner::determinateArc(double shown) {
    // A floor of 0.04 keeps a dot visible at zero; a value of 1.3 still draws a single full ring.
    return {0, std::clamp(std::max(shown, 0.04), 0.0, 1.0)};
}

WhiteSpinner::Arc WhiteSpinner::endlessArc(double seconds) {
    // The sine's period is 1.5 s, so swing runs from 0 to 1 and back; the length then runs from
    // 0.1 to 0.75 turns.
    const double swing = (std::sin(seconds * std::numbers::pi / 0.75) + 1) / 2;
    const double degrees = std::fmod(seconds * 300, 360) + swing * 140;
    return {degrees / 360, swing * 0.65 + 0.1};
}

void WhiteSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the pen width so the stroke stays inside the 13 px widget.
    const QRectF ring = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    Arc arc;
    if (progress_) {
        painter.setPen(QPen(QColor(255, 255, 255, 77), lineWidth));
        painter.drawEllipse(ring);
        arc = determinateArc(shown_);
    } else {
        // Wrapping at a day keeps the seconds small. A day holds a whole number of 1.2 s turns and
        // 1.5 s swings, so the wrap causes no jump.
        arc = endlessArc(static_cast<double>(QDateTime::currentMSecsSinceEpoch() % 86'400'000) / 1000.0);
    }
    painter.setPen(QPen(Qt::white, lineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles counter-clockwise from three o'clock in sixteenths of a degree.
    const int start = static_cast<int>(std::lround((90 - arc.start * 360) * 16));
    // A negative span draws clockwise. Start 0 gives 1440, which is twelve o'clock.
    const int span = -static_cast<int>(std::lround(arc.length * 360 * 16));
    painter.drawArc(ring, start, span);
}

}  // namespace ostrel::updates
