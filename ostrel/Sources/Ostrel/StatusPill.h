// A small capsule label, 20 pt high: an optional 6 pt dot, an optional check mark, then the text.
//
//     auto* pill = new StatusPill("Up to date", StatusPill::Kind::success, true);
//     auto* live = new StatusPill("Listening", StatusPill::Kind::neutral, false, Theme::success);
//
// `success` draws the check mark and text in Theme::successInk on Theme::successTint, `neutral` in
// Theme::inkSecondary on Theme::control; the dot keeps its own colour.
#pragma once

#include <QWidget>

#include <optional>

#include "Ostrel/Theme.h"

namespace ostrel {

class StatusPill : public QWidget {
    Q_OBJECT
public:
    enum class Kind { success, neutral };

    StatusPill(const QString& text, Kind kind, bool showCheck, std::optional<Color> dot = std::nullopt,
               QWidget* parent = nullptr);

    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Kind kind_;
    bool showCheck_;
    std::optional<Color> dot_;
};

}  // namespace ostrel
