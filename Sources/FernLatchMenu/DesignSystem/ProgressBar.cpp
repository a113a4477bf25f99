#include "FernLatchMenu/DesignSystem/ProgressBar.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "FernLatchMenu/DesignSystem/Palette.h"
#include "Ostrel/KitAccessible.h"
#include "Ostrel/Painting.h"

namespace fernlatch::menu {

namespace {

// A progress bar whose value runs from 0 to 100, the whole percent that is also spoken: a reader that
// asks for the value and its bounds says the same percent as one that reads the text.
class ProgressBarAccessible : public ostrel::KitAccessible, public QAccessibleValueInterface {
public:
    explicit ProgressBarAccessible(ProgressBar* bar) : KitAccessible(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return KitAccessible::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return ProgressBar::accessibleValue(bar()->fraction());
        return KitAccessible::text(kind);
    }

    QVariant currentValue() const override { return ProgressBar::wholePercent(bar()->fraction()); }
    void setCurrentValue(const QVariant&) override {}  // shows progress; nobody sets it
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    ProgressBar* bar() const { return static_cast<ProgressBar*>(widget()); }
};

QAccessibleInterface* accessibleProgressBar(const QString&, QObject* object) {
    if (auto* bar = qobject_cast<ProgressBar*>(object)) return new ProgressBarAccessible(bar);
    return nullptr;
}

bool reduceMotion() {
    return !QApplication::isEffectEnabled(Qt::UI_General);
}

}  // namespace

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleProgressBar);
        return true;
    }();
    Q_UNUSED(installed);
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    animation_->setDuration(animationMilliseconds);
    animation_->setEasingCurve(QEasingCurve::Linear);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { showFraction(value.toDouble()); });
    ostrel::repaintOnAppearanceChange(this);
}

void ProgressBar::setFraction(double fraction) {
    fraction_ = fraction;
    animation_->stop();
    if (reduceMotion() || !isVisible()) {
        showFraction(fraction);
    } else {
        animation_->setStartValue(shown_);
        animation_->setEndValue(fraction);
        animation_->start();
    }
    QAccessibleValueChangeEvent event(this, wholePercent(fraction));
    QAccessible::updateAccessibility(&event);
}

void ProgressBar::showFraction(double fraction) {
    shown_ = fraction;
    // A large file's send moves the fill by less than a pixel per tick, and the slide asks for a frame
    // sixty times a second: only a fill whose edge lands on another device pixel is worth a paint.
    if (fillPixels() != paintedPixels_) update();
}

int ProgressBar::fillPixels() const {
    return qRound(fillWidth() * devicePixelRatioF());
}

bool ProgressBar::isAnimating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

qreal ProgressBar::fillWidth() const {
    return std::max<qreal>(barHeight, width() * shown_);
}

long long ProgressBar::wholePercent(double fraction) {
    // A hair over the product, so that a fraction such as 0.29, whose product in binary is a hair
    // under 29, still reads 29.
    const double percent = std::isfinite(fraction) ? std::trunc(fraction * 100 + 1e-9) : 0;
    return static_cast<long long>(std::clamp(percent, -1e15, 1e15));
}

QString ProgressBar::accessibleValue(double fraction) {
    return tr("%1 percent").arg(wholePercent(fraction));
}

void ProgressBar::paintEvent(QPaintEvent*) {
    paintedPixels_ = fillPixels();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = barHeight / 2.0;
    painter.setBrush(Theme::control.resolved());
    painter.drawPath(ostrel::roundedShape(rect(), radius));
    painter.setBrush(Theme::accent.resolved());
    painter.drawPath(ostrel::roundedShape(QRectF(0, 0, fillWidth(), barHeight), radius));
}

}  // namespace fernlatch::menu
