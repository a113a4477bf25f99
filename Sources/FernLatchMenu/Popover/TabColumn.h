// The column each of the popover's tabs is made of: the top area (the drop zone or its cards, the compose
// box or its notices), a header with the list's title and one link, and the list.
//
//     TabColumn column = TabColumn::make(*this, "Recent files", openFolderLink);
//     column.topArea->addWidget(dropZone);
//     column.clearList();
//     column.list->addWidget(row);
//
// The top area has 12 pt at the sides and 6 below; the header 16 at the sides, 6 above and 2 below, its
// title 12 pt semibold in Theme::inkSecondary and the link on the first baseline; the list 6 at the sides
// and 10 below. Main thread only.
#pragma once

#include <QString>

class QVBoxLayout;
class QWidget;

namespace fernlatch::menu {

struct TabColumn {
    QVBoxLayout* topArea;
    QVBoxLayout* list;

    // Lays the column out as `tab`'s layout; the header takes `link`.
    static TabColumn make(QWidget& tab, const QString& heading, QWidget* link);

    // Removes what the list shows and deletes its widgets.
    void clearList() const;
    // The sentence of an empty list, in Theme::caption and Theme::inkSecondary, 10 pt in from the sides
    // and 12 above and below; `name` is its object name.
    void showEmpty(const QString& sentence, const QString& name) const;
};

}  // namespace fernlatch::menu
