/*
 * Builds a tab's layout as three stacked parts (top area, header, list) and hands back the two
 * that callers fill; clearList and showEmpty then work on the list alone.
 */
#include "FernLatchMenu/Popover/TabColumn.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "FernLatchMenu/DesignSystem/Palette.h"
#include "Ostrel/ThemeLabel.h"

namespace fernlatch::menu {

TabColumn TabColumn::make(QWidget& tab, const QString& heading, QWidget* link) {
    auto* column = new QVBoxLayout(&tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* topArea = new QVBoxLayout;
    topArea->setContentsMargins(12, 0, 12, 6);
    column->addLayout(topArea);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 6, 16, 2);
    header->addWidget(new ostrel::ThemeLabel(heading, ostrel::themeFont(12, QFont::DemiBold), Theme::inkSecondary), 0,
                      Qt::AlignBaseline);
    // The stretch pushes the link to the header's far edge, away from the heading.
    header->addStretch(1);
    header->addWidget(link, 0, Qt::AlignBaseline);
    column->addLayout(header);

    auto* list = new QVBoxLayout;
    list->setContentsMargins(6, 0, 6, 10);
    list->setSpacing(0);
    column->addLayout(list);
    return {topArea, list};
}

void TabColumn::clearList() const {
    // takeAt(0) returns null once the layout is empty, which ends the loop; deleting each widget
    // as well as its layout item keeps old rows from lingering in the tab.
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void TabColumn::showEmpty(const QString& sentence, const QString& name) const {
    auto* empty = new ostrel::ThemeLabel(sentence, ostrel::themeFont(Theme::caption), Theme::inkSecondary);
    empty->setObjectName(name);
    empty->setContentsMargins(10, 12, 10, 12);
    list->addWidget(empty);
}

}  // namespace fernlatch::menu
