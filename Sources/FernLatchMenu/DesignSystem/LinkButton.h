// A button drawn as a text link in the application's accent text colour: the small text actions of the
// popover's tabs and the Shortcuts page ("Clear", "Choose Files…").
//
//     auto* clear = new LinkButton("Clear", LinkButtonStyle{12});
//     connect(clear, &QAbstractButton::clicked, ...);
//
// The kit's link with the title in the system font at the style's size, medium weight, in
// Theme::accentText, at 70 % opacity while pressed. Main thread only.
#pragma once

#include "Ostrel/LinkButton.h"

namespace fernlatch::menu {

struct LinkButtonStyle {
    qreal size;
};

class LinkButton : public ostrel::LinkButton {
    Q_OBJECT
public:
    static constexpr qreal pressedOpacity = 0.7;

    LinkButton(const QString& title, LinkButtonStyle style, QWidget* parent = nullptr);
};

}  // namespace fernlatch::menu
