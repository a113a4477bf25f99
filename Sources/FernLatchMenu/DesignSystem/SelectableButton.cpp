/*
 * Gives every SelectableButton, subclasses included, an accessibility interface that reports the
 * button role, its selected state and a press action. The constructor installs the factory once
 * per process, and setSelected tells assistive technology when the state changes. The interface
 * reports no children, so widgets drawn on the button are not read on their own.
 */
#include "FernLatchMenu/DesignSystem/SelectableButton.h"

#include <QAccessible>

#include "Ostrel/KitAccessible.h"

namespace fernlatch::menu {

namespace {

class SelectableButtonAccessible : public ostrel::KitAccessible {
public:
    explicit SelectableButtonAccessible(SelectableButton* button) : KitAccessible(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State result = KitAccessible::state();
        result.focusable = widget()->focusPolicy() != Qt::NoFocus;
        result.selectable = true;
        result.selected = static_cast<SelectableButton*>(widget())->isSelected();
        return result;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction()) static_cast<SelectableButton*>(widget())->click();
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* accessibleSelectableButton(const QString&, QObject* object) {
    // Objects that are not SelectableButtons get null, so Qt falls back to its other factories for
    // them.
    if (auto* button = qobject_cast<SelectableButton*>(object)) return new SelectableButtonAccessible(button);
    return nullptr;
}

}  // namespace

SelectableButton::SelectableButton(QWidget* parent) : QAbstractButton(parent) {
    // The function-local static runs the installation once, however many buttons are made.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleSelectableButton);
        return true;
    }();
    Q_UNUSED(installed);
    setCursor(Qt::PointingHandCursor);
}

void SelectableButton::setSelected(bool selected) {
    // A repeated value returns early, so no state-change event or repaint is sent for nothing.
    if (selected_ == selected) return;
    selected_ = selected;
    QAccessible::State changed;
    // The flag marks which state changed, not its new value; assistive technology reads the value
    // back through state().
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

}  // namespace fernlatch::menu
