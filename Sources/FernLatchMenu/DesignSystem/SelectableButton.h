// A button that may be the selected one of a group (a tab, a phone tile), read by assistive technology
// as one element: the button role, its accessible name, and the selected state while it is selected.
// Child widgets that draw its face (labels, badges) are not read on their own.
//
//     class Segment : public SelectableButton { ... };
//     segment->setSelected(value == current);
//
// Selection is the owner's to set; a click only emits clicked(). Main thread only.
#pragma once

#include <QAbstractButton>

namespace fernlatch::menu {

class SelectableButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SelectableButton(QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

private:
    bool selected_ = false;
};

}  // namespace fernlatch::menu
