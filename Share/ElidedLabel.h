// One line of plain text in a theme colour, cut with "…" at its end when it is wider than the label. The
// label asks for no width of its own, so a long name never widens its row.
//
//     auto* name = new ElidedLabel(QString::fromStdString(peer.hostname), shareFont(13.5, QFont::Medium),
//                                  ostrel::Theme::ink);
//
// Its accessible name is the whole text. Main thread only.
#pragma once

#include <QWidget>

#include "Ostrel/Theme.h"

namespace fernlatch::share {

class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, const QFont& font, ostrel::Color color, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    ostrel::Color color_;
};

}  // namespace fernlatch::share
