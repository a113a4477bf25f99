// The two ways to pair, side by side on a card: SCAN (the pairing QR code, the program's icon over its
// middle) OR TYPE (the short code in digit boxes), each with its hint below. Without a code (no phone
// could find this computer by it) the card holds the SCAN column alone.
//
//     auto* card = new PairOptionsCard(phase.qr, "4821", Theme::ink, Theme::inkSecondary);
//
// 473 × (as tall as a column) pt: two columns of 236 and the divider with "OR" between them. The card, its
// border, the divider and the digit boxes follow the appearance (Theme::card, as the window's other cards);
// the code alone stays light, its quiet zone white, so that a camera reads it; the shadow is black-based.
// `ink` colours the digits, `muted` the titles, the hints and "OR", each resolved in the appearance of the
// moment. The QR image is stretched over 148 × 148 without smoothing, its corners rounded. The digit row
// is read as "Pairing code 4 8 2 1". It keeps no state: a new code or image is a new card. Main thread
// only.
#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

#include "Ostrel/Theme.h"

namespace fernlatch::menu {

class PairOptionsCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 236;
    static constexpr int qrSide = 148;

    PairOptionsCard(const QImage& qr, const std::optional<QString>& code, ostrel::Color ink, ostrel::Color muted,
                    QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* option(const QString& title, const QString& hint, QWidget* content);

    ostrel::Color muted_;
};

}  // namespace fernlatch::menu
