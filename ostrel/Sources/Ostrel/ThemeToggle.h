// The kit's capsule switch, 40 × 24 pt: the track in Theme::accent when on and Theme::toggleOff when off,
// a white 20 pt knob whose centre sits 12 pt from the left when off and 28 pt when on.
//
//     auto* toggle = new ThemeToggle;
//     toggle->setChecked(prefs.playSound);
//     connect(toggle, &ThemeToggle::toggled, [&](bool on) { prefs.playSound = on; });
//
// Its focus mark is a ring in the accent colour 1 pt outside the track, so that it shows on a switch that
// is on too; a widget of its own under the switch draws it.
//
// A click anywhere on it flips it; disabled it draws at 45 % and ignores clicks. A change moves the knob
// with a 0.15 s ease-out unless the desktop turned interface effects off (reduced motion), in which
// case it moves at once. Assistive technology sees a check box, checked while the switch is on, whose
// value is "on" or "off".
#pragma once

#include <QAbstractButton>
#include <QPointF>
#include <QSize>

class QVariantAnimation;

namespace ostrel {

class ShadowBehind;

// The switch's geometry; `position` runs from 0 (off) to 1 (on) while the knob moves.
struct ThemeToggleStyle {
    static constexpr QSize size{40, 24};
    static constexpr qreal knobDiameter = 20;
    static constexpr int animationMilliseconds = 150;

    static QPointF knobCentre(qreal position);
};

class ThemeToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemeToggle(QWidget* parent = nullptr);

    QSize sizeHint() const override { return ThemeToggleStyle::size; }
    qreal knobPosition() const { return position_; }
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void moveKnob(bool on);

    qreal position_ = 0;
    QVariantAnimation* animation_;
    ShadowBehind* focusRing_;
};

}  // namespace ostrel
