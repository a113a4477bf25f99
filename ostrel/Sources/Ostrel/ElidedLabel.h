// One line of plain text in a theme colour, shortened with "…" when it is wider than the label: at its
// end unless told otherwise. The label asks for no width of its own, so a long name never widens its row.
//
//     auto* name = new ElidedLabel(QString::fromStdString(peer.hostname), themeFont(Theme::body), Theme::ink);
//     auto* file = new ElidedLabel(fileName, font, Theme::ink, Qt::ElideMiddle);   // "holi…ay.jpeg"
//
// It asks for the height of its font's line, and at least what the lowest marks of the font reach below
// the baseline (an underscore, a "g"), which at small sizes lie under the descent the font gives: a file
// name's underscores always show. A taller label centres the line. To a reader it is a label named by its
// whole text. A new text lays the label's surroundings out again only when its width policy is not left at
// Ignored. A subclass that shortens otherwise gives its own fitted(). Main thread only.
#pragma once

#include <QWidget>

#include "Ostrel/Theme.h"

namespace ostrel {

class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, const QFont& font, Color color, Qt::TextElideMode mode = Qt::ElideRight,
                QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // The text as it is drawn at the label's present width.
    QString shownText() const;

    // The height of the label's line: the font's, or more where its lowest marks reach further down.
    int lineHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The text as it is drawn in `width`.
    virtual QString fitted(int width) const;
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Color color_;
    Qt::TextElideMode mode_;
};

}  // namespace ostrel
