/*
 * Gives the kit's accessible interfaces extents in a screen's own pixels and reads self-painted
 * buttons as buttons. screenPixels scales a widget's global rectangle about its screen's top-left
 * corner by the device pixel ratio. KitAccessible::rect uses it, and childAt takes its points in
 * the same pixels. The installed factory answers only for direct QAbstractButton subclasses, and
 * ButtonAccessible fills each one's name, state and actions from the button.
 */
#include "Ostrel/KitAccessible.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>

namespace ostrel {

namespace {

QAccessibleInterface* ownButtonAccessible(const QString&, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    // Qt's own button classes get null here, so the factory installed before this one reads them.
    if (button == nullptr || qobject_cast<QPushButton*>(object) != nullptr ||
        qobject_cast<QToolButton*>(object) != nullptr || qobject_cast<QCheckBox*>(object) != nullptr ||
        qobject_cast<QRadioButton*>(object) != nullptr) {
        return nullptr;
    }
    return new ButtonAccessible(button);
}

}  // namespace

void installKitAccessibility() {
    QAccessible::installFactory(ownButtonAccessible);
}

QRect screenPixels(const QWidget& widget) {
    const QRect logical(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    const QScreen* screen = widget.screen();
    if (screen == nullptr) return logical;
    const qreal ratio = screen->devicePixelRatio();
    const QPointF origin = screen->geometry().topLeft();
    // On a screen at 1920,0 with ratio 1.5, a widget at 2020,100 sized 200 by 40 becomes 2070,150
    // sized 300 by 60.
    const QPointF topLeft = origin + (QPointF(logical.topLeft()) - origin) * ratio;
    return {topLeft.toPoint(), (QSizeF(logical.size()) * ratio).toSize()};
}

QRect KitAccessible::rect() const {
    return screenPixels(*widget());
}

QAccessibleInterface* KitAccessible::childAt(int x, int y) const {
    // A point outside the widget finds no child, without any child being asked.
    if (!rect().contains(x, y)) return nullptr;
    for (int i = 0; i < childCount(); ++i) {
        QAccessibleInterface* found = child(i);
        if (found != nullptr && found->isValid() && found->rect().contains(x, y)) return found;
    }
    return nullptr;
}

ButtonAccessible::ButtonAccessible(QAbstractButton* button, QAccessible::Role role) : KitAccessible(button, role) {}

QAbstractButton* ButtonAccessible::button() const {
    return static_cast<QAbstractButton*>(widget());
}

QString ButtonAccessible::text(QAccessible::Text kind) const {
    const QString given = KitAccessible::text(kind);
    // Only the name falls back, to the button's text; other kinds pass through as the base class
    // gives them.
    if (kind == QAccessible::Name && given.isEmpty()) return button()->text();
    return given;
}

QAccessible::State ButtonAccessible::state() const {
    QAccessible::State state = KitAccessible::state();
    state.pressed = button()->isDown();
    state.checkable = button()->isCheckable();
    state.checked = button()->isChecked();
    return state;
}

QStringList ButtonAccessible::actionNames() const {
    // Press comes first, toggle only for a checkable button, then whatever the base class lists.
    QStringList names{pressAction()};
    if (button()->isCheckable()) names.append(toggleAction());
    return names + KitAccessible::actionNames();
}

void ButtonAccessible::doAction(const QString& action) {
    // Both actions click the button, and a click on a checkable button also changes its checked
    // state.
    if (action == pressAction() || action == toggleAction()) {
        button()->click();
        return;
    }
    KitAccessible::doAction(action);
}

}  // namespace ostrel
