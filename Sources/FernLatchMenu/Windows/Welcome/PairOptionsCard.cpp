/*
 * Builds the pairing card as a row of fixed-width option columns, with a one-point divider between
 * them only when a code is given, then fixes the card at the row's size. "OR" is not in the
 * layout. It is a child placed over the divider once the layout has been activated, and it paints
 * the card colour behind itself to cut the line. The card paints its own rounded fill and border,
 * and a ShadowBehind object supplies the shadow.
 */
#include "FernLatchMenu/Windows/Welcome/PairOptionsCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "FernLatchMenu/Windows/Welcome/DigitRow.h"
#include "FernLatchMenu/Windows/Welcome/QRTile.h"
#include "Ostrel/Painting.h"
#include "Ostrel/ThemeLabel.h"

namespace fernlatch::menu {

namespace {

constexpr qreal cardRadius = 18;
constexpr qreal codeRadius = 8;
// The card's border and divider: black-based on the light card, white-based on the dark one.
constexpr ostrel::Color dividerInk = ostrel::Color::adaptive(0x000000, 0xFFFFFF, 0.10, 0.12);

// The code, stretched without smoothing, with the icon badge over its middle.
class ScanCode : public QWidget {
public:
    explicit ScanCode(const QImage& qr) : qr_(qr) {
        setFixedSize(PairOptionsCard::qrSide, PairOptionsCard::qrSide);
        QWidget* badge = makeIconBadge(38, 9, 1, this);
        // Centres the badge: side 38 plus an overhang of 1 on each side makes it 40 wide, placed
        // at (148 − 40) / 2 = 54.
        badge->move((width() - badge->width()) / 2, (height() - badge->height()) / 2);
    }

protected:
    // The code's own light quiet zone makes it a light tile in either appearance, as a camera needs.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Clipping to the rounded shape is what rounds the code's corners, because paintModules
        // draws the image as a plain square.
        painter.setClipPath(ostrel::roundedShape(rect(), codeRadius));
        paintModules(painter, qr_, QRectF(rect()));
    }

private:
    QImage qr_;
};

// The divider's line, as tall as the card.
class Divider : public QWidget {
public:
    Divider() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The widget is one point wide, and a 0.5-wide line starting at 0.25 sits centred in it.
        painter.fillRect(QRectF(0.25, 0, hairlineWidth, height()), dividerInk.resolved());
    }
};

// "OR" on the card's colour, interrupting the line.
class DividerWord : public ostrel::ThemeLabel {
public:
    explicit DividerWord(ostrel::Color muted, QWidget* parent)
        : ThemeLabel(QStringLiteral("OR"), ostrel::themeFont(10, QFont::DemiBold), muted, parent) {
        setObjectName(QStringLiteral("dividerWord"));
        setAlignment(Qt::AlignCenter);
        setContentsMargins(4, 6, 4, 6);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // Fills the whole label, margins included, with the card colour first, so the divider line
        // under it is hidden around the word.
        QPainter(this).fillRect(rect(), ostrel::Theme::card.resolved());
        ThemeLabel::paintEvent(event);
    }
};

}  // namespace

PairOptionsCard::PairOptionsCard(const QImage& qr, const std::optional<QString>& code, ostrel::Color ink,
                                 ostrel::Color muted, QWidget* parent)
    : QWidget(parent), muted_(muted) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(option(QStringLiteral("SCAN"), QStringLiteral("Point the phone's camera here"), new ScanCode(qr)));
    Divider* divider = nullptr;
    if (code) {
        divider = new Divider;
        row->addWidget(divider);
        auto* digits = new DigitRow(*code, DigitRow::pairingCard(ink), QStringLiteral("Pairing code"));
        digits->setObjectName(QStringLiteral("pairingCode"));
        row->addWidget(option(QStringLiteral("TYPE"), QStringLiteral("Tap Enter a code on the phone"), digits));
    }
    // The row's size hint gives 236 + 1 + 236 = 473 wide with a code and 236 without. The height
    // is that of the taller column.
    setFixedSize(row->sizeHint());
    // Activating the layout now gives the divider its geometry, which the placement of "OR" below
    // reads. Without this step the divider would not yet be placed.
    row->activate();
    if (divider != nullptr) {
        auto* word = new DividerWord(muted, this);
        word->resize(word->sizeHint());
        word->move(divider->geometry().center().x() - word->width() / 2 + 1, (height() - word->height()) / 2);
    }
    new ostrel::ShadowBehind(this, {ostrel::Color::fixed(0x000000, 0.07), 11, 8}, cardRadius);
    ostrel::repaintOnAppearanceChange(this);
}

QWidget* PairOptionsCard::option(const QString& title, const QString& hint, QWidget* content) {
    auto* column = new QWidget;
    // Each column is fixed at columnWidth and stacks title, content and hint, centred, with 18
    // above, 16 below and 12 between. Its height comes from its content.
    column->setFixedWidth(columnWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 18, 0, 16);
    stack->setSpacing(12);
    QFont titleFont = ostrel::themeFont(11, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    auto* titleLabel = new ostrel::ThemeLabel(title, titleFont, muted_);
    auto* hintLabel = new ostrel::ThemeLabel(hint, ostrel::themeFont(12, QFont::Normal), muted_);
    stack->addWidget(titleLabel, 0, Qt::AlignHCenter);
    stack->addWidget(content, 0, Qt::AlignHCenter);
    stack->addWidget(hintLabel, 0, Qt::AlignHCenter);
    return column;
}

void PairOptionsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ostrel::Theme::card.resolved());
    painter.drawPath(ostrel::roundedShape(rect(), cardRadius));
    paintHairline(painter, rect(), cardRadius, dividerInk.resolved());
}

}  // namespace fernlatch::menu
