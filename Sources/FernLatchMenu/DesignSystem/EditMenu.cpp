/*
 * Builds a context menu from the entries in a fixed order, with separators after Redo and after
 * Delete, each enabled as its entry says. The menu is parented to the field and set to be deleted
 * on close.
 */
#include "FernLatchMenu/DesignSystem/EditMenu.h"

#include <QMenu>

namespace fernlatch::menu {

void EditMenu::popUp(QWidget* field, const QPoint& at) const {
    auto* menu = new QMenu(field);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [menu](const QString& title, const Entry& entry) {
        menu->addAction(title, menu, entry.run)->setEnabled(entry.enabled);
    };
    add(QStringLiteral("Undo"), undo);
    add(QStringLiteral("Redo"), redo);
    menu->addSeparator();
    add(QStringLiteral("Cut"), cut);
    add(QStringLiteral("Copy"), copy);
    add(QStringLiteral("Paste"), paste);
    add(QStringLiteral("Delete"), remove);
    menu->addSeparator();
    add(QStringLiteral("Select All"), selectAll);
    menu->popup(at);
}

}  // namespace fernlatch::menu
