#include "Ostrel/ThemeToggle.h"

#include <QApplication>
#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>

#include "Ostrel/DisabledLook.h"
#include "Ostrel/KitAccessible.h"
#include "Ostrel/Painting.h"
#include "Ostrel/Theme.h"

namespace ostrel {
namespace {

QColor mix(const QColor& from, const QColor& to, qreal amount) {
    const auto blend = [amount](float a, float b) { return static_cast<float>(a + (b - a) * amount); };
    return QColor::fromRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()),
                            blend(from.blueF(), to.blueF()), blend(from.alphaF(), to.alphaF()));
}

bool reduceMotion() {
    return !QApplication::isEffectEnabled(Qt::UI_General);
}

// What assistive technology sees of the switch: a check box, the one role with two states that Qt's
// bridge to the desktop's accessibility bus carries, so a reader tells whether it is on; checked while
// on, with the value "on" or "off".
class SwitchAccessible : public ButtonAccessible {
public:
    explicit SwitchAccessible(ThemeToggle* toggle) : ButtonAccessible(toggle, QAccessible::CheckBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Value) return ButtonAccessible::text(kind);
        return button()->isChecked() ? QCoreApplication::translate("ostrel::ThemeToggle", "on")
                                     : QCoreApplication::translate("ostrel::ThemeToggle", "off");
    }
};

QAccessibleInterface* switchAccessible(const QString&, QObject* object) {
    if (auto* toggle = qobject_cast<ThemeToggle*>(object)) return new SwitchAccessible(toggle);
    return nullptr;
}

// The switch's focus mark: a 2 pt accent ring 1 pt outside the track, since one inside would vanish into
// the accent of a switch that is on. It lies outside the switch, so it is a widget of its own stacked
// under it, placed as a shadow with its reach is.
class FocusRingBehind : public ShadowBehind {
public:
    static constexpr qreal gap = 1;
    static constexpr qreal width = 2;

    explicit FocusRingBehind(QWidget* toggle)
        : ShadowBehind(toggle, {Theme::accent, gap + width, 0}, ThemeToggleStyle::size.height() / 2.0) {
        setActive(false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::accent.resolved(), width));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = width / 2;
        painter.drawPath(roundedShape(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                                      ThemeToggleStyle::size.height() / 2.0 + gap + inset));
    }
};

}  // namespace

QPointF ThemeToggleStyle::knobCentre(qreal position) {
    const qreal padding = (size.height() - knobDiameter) / 2;
    const qreal travel = size.width() - size.height();
    return {padding + knobDiameter / 2 + travel * position, size.height() / 2.0};
}

ThemeToggle::ThemeToggle(QWidget* parent) : QAbstractButton(parent), animation_(new QVariantAnimation(this)) {
    static const bool accessibleAsASwitch = (QAccessible::installFactory(&switchAccessible), true);
    (void)accessibleAsASwitch;
    setCheckable(true);
    setFixedSize(ThemeToggleStyle::size);
    setCursor(Qt::PointingHandCursor);
    animation_->setDuration(ThemeToggleStyle::animationMilliseconds);
    animation_->setEasingCurve(QEasingCurve::OutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, &ThemeToggle::moveKnob);
    repaintOnAppearanceChange(this);
    focusRing_ = new FocusRingBehind(this);
}

void ThemeToggle::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    // As every focus mark: only for a focus the keyboard moved here.
    focusRing_->setActive(window()->testAttribute(Qt::WA_KeyboardFocusChange));
}

void ThemeToggle::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    focusRing_->setActive(false);
}

bool ThemeToggle::isAnimating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void ThemeToggle::moveKnob(bool on) {
    const qreal target = on ? 1.0 : 0.0;
    animation_->stop();
    // A switch that is not on screen yet shows its state at once rather than moving into it.
    if (reduceMotion() || !isVisible()) {
        position_ = target;
        update();
        return;
    }
    animation_->setStartValue(position_);
    animation_->setEndValue(target);
    animation_->start();
}

void ThemeToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(disabledLook(isEnabled()));
    painter.setPen(Qt::NoPen);

    const QRectF track(QPointF(0, 0), QSizeF(ThemeToggleStyle::size));
    painter.setBrush(mix(Theme::toggleOff.resolved(), Theme::accent.resolved(), position_));
    painter.drawPath(roundedShape(track, track.height() / 2));

    const qreal radius = ThemeToggleStyle::knobDiameter / 2;
    const QPointF centre = ThemeToggleStyle::knobCentre(position_);
    // The knob's shadow: black at 25 %, blurred by 1.5 pt, 1 pt down.
    constexpr qreal blur = 1.5;
    const QPointF shadowCentre = centre + QPointF(0, 1);
    QRadialGradient shadow(shadowCentre, radius + blur);
    shadow.setColorAt((radius - blur) / (radius + blur), QColor(0, 0, 0, 64));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setBrush(shadow);
    painter.drawEllipse(shadowCentre, radius + blur, radius + blur);

    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, radius, radius);
}

}  // namespace ostrel
