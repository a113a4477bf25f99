// A code shown as a row of boxes, one character a box, in order (repeated characters are boxes of their
// own): the short code of the pairing card and the four digits of the confirmation step.
//
//     auto* row = new DigitRow(QStringLiteral("4821"), DigitRow::pairingCard(ink), QStringLiteral("Pairing code"));
//
// Assistive technology reads the row as one element, named by the prefix and the characters joined by
// single blanks ("Pairing code 4 8 2 1"); the boxes are not read on their own. The characters are drawn
// as they are, in the style's colours, which are resolved at each paint. Main thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include "Ostrel/Theme.h"

namespace fernlatch::menu {

class DigitRow : public QWidget {
    Q_OBJECT
public:
    struct Style {
        QSize box;
        int spacing;
        qreal radius;
        int fontSize;
        ostrel::Color ink;
        ostrel::Color fill;
        ostrel::Color border;
        // A faint shadow under each box, as a card casts.
        bool shadow;
        // The row's height when taller than a box; the boxes sit in its middle.
        std::optional<int> height;
    };

    // The pairing card's boxes: 40 × 56, 7 apart, on light grey (a lighter grey than the card in the dark
    // appearance), in the card's `ink`, 148 high.
    static Style pairingCard(ostrel::Color ink);
    // The confirmation step's tiles: 68 × 84, 12 apart, on the card surface.
    static Style confirmation();

    DigitRow(const QString& code, const Style& style, const QString& accessiblePrefix, QWidget* parent = nullptr);

    // "Code 4 8 2 1": the prefix, a blank, and the characters joined by blanks.
    static QString spokenName(const QString& prefix, const QString& code);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString code_;
    Style style_;
};

}  // namespace fernlatch::menu
