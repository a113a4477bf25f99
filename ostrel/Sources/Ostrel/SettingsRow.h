// One settings row: a 28 pt icon tile, the title with an optional hint under it, and the caller's
// control at the trailing edge.
//
//     auto* toggle = new ThemeToggle;
//     auto* row = new SettingsRow("bell.fill", Theme::Tile::red, "Notify on receive",
//                                 "Show a notice for each file.", toggle);
//
// The hint wraps onto as many lines as it needs and the row grows with it; at least 8 pt of space stay
// before the trailing control. Padded 14 pt left and right, 11 pt top and bottom.
#pragma once

#include <QWidget>

#include <optional>

#include "Ostrel/Theme.h"

namespace ostrel {

class ThemeLabel;

class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& symbol, Color tile, const QString& title, const std::optional<QString>& hint,
                QWidget* trailing, QWidget* parent = nullptr);

    ThemeLabel* titleLabel() const { return title_; }
    ThemeLabel* hintLabel() const { return hint_; }  // null without a hint

private:
    ThemeLabel* title_;
    ThemeLabel* hint_ = nullptr;
};

}  // namespace ostrel
