// One key of a keyboard shortcut drawn as a raised key cap: the Shortcuts page shows a row of them.
//
//     for (const QString& key : {"Ctrl", "Alt", "C"}) row->addWidget(new Keycap(key));
//
// The key's text (plain, as given) at 18 pt medium in Theme::ink, 10 pt from each side, on a cap at least
// 44 × 44 pt: a rounded rectangle of radius 9 shading from Theme::card down to a slightly darker grey,
// a hard lip 2 pt below it, a soft shadow under that and a faint black outline. Main thread only.
#pragma once

#include <QWidget>

namespace fernlatch::menu {

class Keycap : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumSide = 44;

    explicit Keycap(const QString& key, QWidget* parent = nullptr);

    // Draws the cap and its shadows at `opacity` (the Shortcuts page dims its caps while it records).
    void setOpacity(qreal opacity);
    qreal opacity() const { return opacity_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString key_;
    qreal opacity_ = 1.0;
    QWidget* shadow_;
};

}  // namespace fernlatch::menu
