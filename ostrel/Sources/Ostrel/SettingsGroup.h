// A titled card of settings rows: the title as a section label, 8 pt above a card of radius 12 that
// holds the rows in a column without spacing.
//
//     auto* group = new SettingsGroup("Receiving", {folderRow, new RowDivider, askRow});
//
// The group adds no padding of its own; the rows pad themselves.
#pragma once

#include <QList>
#include <QWidget>

namespace ostrel {

class CardSurface;
class ThemeLabel;

class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    SettingsGroup(const QString& title, const QList<QWidget*>& content, QWidget* parent = nullptr);

    ThemeLabel* titleLabel() const { return title_; }
    CardSurface* card() const { return card_; }

private:
    ThemeLabel* title_;
    CardSurface* card_;
};

}  // namespace ostrel
