/*
 * Draws spokes around the widget's centre. A timer ticking `spokes` times a second advances step_,
 * the brightest spoke, and asks for a repaint. paintEvent fades every other spoke by how far it
 * trails step_.
 */
#include "Ostrel/ActivitySpinner.h"

#include <QPainter>
#include <QTimer>

#include <cmath>
#include <numbers>

#include "Ostrel/Theme.h"

namespace ostrel {

ActivitySpinner::ActivitySpinner(QWidget* parent) : ActivitySpinner(Size::small, parent) {}

ActivitySpinner::ActivitySpinner(Size size, QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(static_cast<int>(size), static_cast<int>(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // 1000 / 12 gives 83 ms per step, so about one full turn each second.
    timer_->setInterval(1000 / spokes);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % spokes;
        update();
    });
    timer_->start();
    repaintOnAppearanceChange(this);
}

void ActivitySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    // Drawn for the small size and scaled to the widget's.
    painter.scale(width() / 16.0, height() / 16.0);
    QColor ink = Theme::inkSecondary.resolved();
    for (int i = 0; i < spokes; ++i) {
        // The spoke `step_` is the head; the ones behind it fade.
        const int behind = (step_ - i + spokes) % spokes;
        ink.setAlphaF(static_cast<float>(1.0 - 0.75 * behind / (spokes - 1)));
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Angle 0 points straight up and grows clockwise, because y points down. Each spoke runs
        // from radius 3.8 to 7 of the 16-unit square.
        const qreal angle = 2 * std::numbers::pi * i / spokes;
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(direction * 3.8, direction * 7.0);
    }
}

}  // namespace ostrel
