// One paired phone in the popover's row of phones: a badge, the phone's name and a second line, the look
// of the selected phone, and a remove button when the caller allows removal.
//
//     auto* tile = new DeviceTile(name, "Android 14", selected, sending,
//                                 [=] { state.choosePhone(key); }, [=] { confirmRemove(phone); });
//     flow->addWidget(tile);
//
// Texts are plain and shown as given, each on one line and cut with "…" in a column at most 110 pt wide.
// Selected, the tile lies on Theme::accentTint inside a Theme::accent border of 1.5 pt (2 pt while busy);
// otherwise on Theme::card inside a 0.5 pt hairline. The remove button ("Remove <name>" as tool tip and
// accessible name) turns to the danger colours while the pointer is anywhere over the tile. The main
// button is one element to assistive technology: "<name>, <subtitle>", with ", selected" and the
// selected state when selected. The caller makes a new tile when any of these change. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace fernlatch::menu {

class SelectableButton;

class DeviceTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int textColumnWidth = 110;

    // An empty onRemove shows no remove button.
    DeviceTile(const QString& name, const QString& subtitle, bool selected, bool busy, std::function<void()> action,
               std::function<void()> onRemove, QWidget* parent = nullptr);

    bool isHovering() const { return hovering_; }
    SelectableButton* mainButton() const { return main_; }
    // Null without onRemove.
    QAbstractButton* removeButton() const { return remove_; }
    // The border's width: 2 or 1.5 pt when selected, 0.5 pt otherwise.
    qreal borderWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    bool selected_;
    bool busy_;
    bool hovering_ = false;
    SelectableButton* main_;
    QAbstractButton* remove_ = nullptr;
};

}  // namespace fernlatch::menu
