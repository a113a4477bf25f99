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
// How far the focus mark's ring reaches beyond a dot: less than the spacing of two dots.
constexpr qreal ringRoom = 3;
constexpr int dotSpacing = 4;

}  // namespace

// A capsule padded 8 above and below; the padded rectangle is what takes the click.
class StepDots::Dot : public QAbstractButton {
public:
    explicit Dot(int step, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("stepDot%1").arg(step));
        setAccessibleName(QStringLiteral("Step %1 of 3").arg(step));
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(narrow, dotHeight + 2 * padding);
        slide_.setDuration(slideMs);
        slide_.setEasingCurve(QEasingCurve::OutQuad);
        connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& width) {
            setFixedWidth(width.toInt());
            parentWidget()->update();  // the focus mark follows
        });
        ostrel::repaintOnAppearanceChange(this);
    }

    void present(bool reached, bool current, bool clickable) {
        reached_ = reached;
        setEnabled(clickable);
        const int target = current ? wide : narrow;
        slide_.stop();
        if (target == width() || !QApplication::isEffectEnabled(Qt::UI_General) || !isVisible()) {
            setFixedWidth(target);
        } else {
            slide_.setStartValue(width());
            slide_.setEndValue(target);
            slide_.start();
        }
        update();
    }

    // The capsule and the ring of its focus mark, in the parent's coordinates.
    QRectF capsule() const { return QRectF(x(), y() + padding, width(), dotHeight); }

protected:
    // The ring is wider than the capsule, so the row draws it around the dot.
    void focusInEvent(QFocusEvent* event) override {
        QAbstractButton::focusInEvent(event);
        parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QAbstractButton::focusOutEvent(event);
        parentWidget()->update();
    }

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
        connect(dot, &QAbstractButton::clicked, this, [onClick, step] { onClick(step); });
        row->addWidget(dot, 0, Qt::AlignVCenter);
        dots_[static_cast<std::size_t>(step - 1)] = dot;
    }
}

void StepDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Dot* dot : dots_) {
        const QRectF ring = dot->capsule().adjusted(-ringRoom, -ringRoom, ringRoom, ringRoom);
        ostrel::paintFocusRing(painter, *dot, ring, ring.height() / 2);
    }
}

void StepDots::setStep(int step) {
    for (int i = 1; i <= count; ++i) {
        Dot* dot = dots_[static_cast<std::size_t>(i - 1)];
        dot->setVisible(step != 0);
        dot->present(i <= step, i == step, i < count && i < step);
    }
}

QAbstractButton* StepDots::dot(int step) const {
    return dots_.at(static_cast<std::size_t>(step - 1));
}

}  // namespace fernlatch::menu
