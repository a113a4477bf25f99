// A small square button with one symbol: the action of a history row ("Show in Files", "Copy").
//
//     auto* reveal = new IconButton("magnifyingglass", "Show in Folder", [=] { opener.reveal(path); });
//
// 28 × 28 pt: the symbol at 12 pt in Theme::inkSecondary on a Theme::control square with corners of
// radius 6. The label is its tool tip (as plain text) and its accessible name. Pressed it dims to 70 %.
// Main thread only.
#pragma once

#include <QAbstractButton>

#include <functional>

namespace fernlatch::menu {

class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 28;

    IconButton(const QString& systemName, const QString& label, std::function<void()> action,
               QWidget* parent = nullptr);

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString systemName_;
};

}  // namespace fernlatch::menu
