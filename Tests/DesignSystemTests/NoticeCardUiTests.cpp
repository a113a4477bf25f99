/*
 * Checks NoticeCard layout and painting, then Keycap and ClipGlyph. Each card is laid out 320 wide
 * at the height its heightForWidth asks for. Positions are mapped into card coordinates, so nested
 * layouts inside the card do not affect the checks. With the sixth argument true the card's
 * actions sit beside the text, and with it false they sit below.
 */
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>

#include "DesignTesting.h"
#include "FernLatchMenu/DesignSystem/ClipGlyph.h"
#include "FernLatchMenu/DesignSystem/Keycap.h"
#include "FernLatchMenu/DesignSystem/NoticeCard.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "Ostrel/ThemeLabel.h"

namespace fernlatch::menu {
namespace {

using namespace testing;

constexpr int cardWidth = 320;

// A fixed 70 × 24 size makes where each button lands depend on the card alone.
QPushButton* button(const char* title) {
    auto* result = new QPushButton(title);
    result->setFixedSize(70, 24);
    return result;
}

// The card's labels in the order of their text column.
QList<ostrel::ThemeLabel*> labels(const NoticeCard& card) {
    return card.findChildren<ostrel::ThemeLabel*>();
}

// The message is found by its accessible name, since it is not one of the ThemeLabels.
const QWidget* named(const NoticeCard& card, const QString& name) {
    for (const QWidget* widget : card.findChildren<QWidget*>()) {
        if (widget->accessibleName() == name) return widget;
    }
    return nullptr;
}

// QRect of the widget in the card's coordinates, whatever its parent inside the card.
QRect inCard(const NoticeCard& card, const QWidget* widget) {
    return QRect(widget->mapTo(&card, QPoint(0, 0)), widget->size());
}

TEST(NoticeCardUi, StacksTitleMessageAndFootnoteThreePointsApartAsPlainText) {
    // Markup in the title is shown literally. With no footnote the title is the card's only
    // ThemeLabel.
    NoticeCard plain(NoticeCard::Kind::info, "doc.on.clipboard", "<b>Text</b> from Pixel", "Copied to your clipboard.",
                     std::nullopt, true, {});
    layOut(plain, QSize(cardWidth, plain.heightForWidth(cardWidth)));
    ASSERT_EQ(labels(plain).size(), 1);
    EXPECT_EQ(labels(plain)[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(labels(plain)[0]->text(), "<b>Text</b> from Pixel");

    NoticeCard noted(NoticeCard::Kind::info, "doc.on.clipboard", "Text from Pixel", "Copied to your clipboard.",
                     QString("Press Ctrl+V to paste it anywhere"), false, {button("OK")});
    layOut(noted, QSize(cardWidth, noted.heightForWidth(cardWidth)));
    const auto texts = labels(noted);
    ASSERT_EQ(texts.size(), 2);
    const QWidget* message = named(noted, "Copied to your clipboard.");
    // Each part starts 3 pt below the inclusive bottom of the one above it, hence bottom + 1 + 3.
    EXPECT_EQ(inCard(noted, message).top(), inCard(noted, texts[0]).bottom() + 1 + 3);
    EXPECT_EQ(inCard(noted, texts[1]).top(), inCard(noted, message).bottom() + 1 + 3);
    EXPECT_EQ(texts[1]->text(), "Press Ctrl+V to paste it anywhere");
}

TEST(NoticeCardUi, PutsActionsRightAlignedBelowOrInlineBesideTheText) {
    auto* send = button("Send anyway");
    auto* dismiss = button("Dismiss");
    NoticeCard below(NoticeCard::Kind::warning, "lock.fill", "This looks like a password",
                     "Copied from a password manager.", std::nullopt, false, {send, dismiss});
    layOut(below, QSize(cardWidth, below.heightForWidth(cardWidth)));
    // Below the text, the actions keep a 14 pt right margin, an 8 pt gap between them, and a 12 pt
    // bottom margin.
    EXPECT_EQ(inCard(below, dismiss).right() + 1, cardWidth - 14);
    EXPECT_EQ(inCard(below, dismiss).left(), inCard(below, send).right() + 1 + 8);
    EXPECT_EQ(inCard(below, dismiss).bottom() + 1, below.height() - 12);

    auto* retry = button("Try again");
    auto* close = button("Close");
    NoticeCard inline_(NoticeCard::Kind::info, "info.circle", "Pairing stopped", "The phone went away.", std::nullopt,
                       true, {retry, close});
    layOut(inline_, QSize(cardWidth, inline_.heightForWidth(cardWidth)));
    // Inline, the actions are 12 pt apart and keep the same 14 pt right margin.
    EXPECT_EQ(inCard(inline_, close).left(), inCard(inline_, retry).right() + 1 + 12);
    EXPECT_EQ(inCard(inline_, close).right() + 1, cardWidth - 14);
    // Top-aligned with the 30 pt tile, 12 pt below the card's top.
    EXPECT_EQ(inCard(inline_, retry).top(), 12);
}

TEST(NoticeCardUi, CutsTheMessageAfterTwoLinesButNeverTheTitle) {
    const QString longText =
        "Your phone and this computer could not agree on the pairing code, so nothing was saved. Check that both "
        "show the same four digits, then start again from the phone's pairing screen. Nothing else is needed.";
    // The same long text serves as title and message, so their different treatment shows in one
    // card.
    NoticeCard card(NoticeCard::Kind::warning, "exclamationmark.triangle.fill", longText, longText, std::nullopt, false,
                    {});
    layOut(card, QSize(cardWidth, card.heightForWidth(cardWidth)));
    const QStringList shown = card.shownMessageLines();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].endsWith(QChar(0x2026))) << shown[1].toStdString();
    EXPECT_TRUE(longText.startsWith(shown[0]));
    // The message shows both lines: the card gives it the height of two, whose spacing a font may give in
    // fractions of a pixel.
    const auto twoLines = [](const QWidget* text) {
        // Two line spacings of a fractional font metric, rounded up so the second line is never
        // clipped.
        return static_cast<int>(std::ceil(2 * QFontMetricsF(text->font()).lineSpacing()));
    };
    EXPECT_EQ(named(card, longText)->height(), twoLines(named(card, longText)));
    // The title wraps over as many lines as it needs.
    const auto* title = labels(card)[0];
    EXPECT_GT(title->height(), 3 * title->fontMetrics().lineSpacing());

    // Under a one-line title too, and in a page's layout, the message gets the height of its two lines.
    QWidget page;
    // The card is laid out as a child of an ordinary box layout here, not sized directly.
    auto* column = new QVBoxLayout(&page);
    auto* shortTitle =
        new NoticeCard(NoticeCard::Kind::info, "info.circle", "Title", longText, std::nullopt, false, {});
    column->addWidget(shortTitle);
    layOut(page, QSize(cardWidth, page.heightForWidth(cardWidth)));
    EXPECT_EQ(named(*shortTitle, longText)->height(), twoLines(named(*shortTitle, longText)));

    // A message that fits on one line comes back as that single line, with no ellipsis.
    NoticeCard shortCard(NoticeCard::Kind::info, "info.circle", "Title", "One line.", std::nullopt, false, {});
    layOut(shortCard, QSize(cardWidth, shortCard.heightForWidth(cardWidth)));
    EXPECT_EQ(shortCard.shownMessageLines(), QStringList{"One line."});
}

// Both kinds use the same symbol, so any difference in colour comes from the kind. Warning cards
// use the warning tint and info cards the accent tint, blended over the card colour by the tint's
// own alpha.
TEST(NoticeCardUi, TheTileTakesTheColoursOfTheKindWhateverTheSymbol) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        AppearanceScope pinned(appearance);
        const QColor card = Theme::card.resolved();
        for (const auto kind : {NoticeCard::Kind::info, NoticeCard::Kind::warning}) {
            NoticeCard notice(kind, "lock.fill", "Title", "Message.", std::nullopt, false, {});
            layOut(notice, QSize(cardWidth, notice.heightForWidth(cardWidth)));
            const QColor tint = (kind == NoticeCard::Kind::warning ? Theme::warningTint : Theme::accentTint).resolved();
            // Just inside the tile's top-left corner, which starts at (14, 12).
            expectNear(pixelAt(renderAt(notice, 2.0, Theme::windowBg.resolved()), {17, 15}),
                       blend(tint, card, tint.alphaF()));
        }
    }
}

// A one-glyph cap stays 44 × 44; wider text makes it as wide as the text's rounded-up advance plus
// 20. Its accessible name is its text.
TEST(KeycapUi, IsAtLeastFortyFourSquareAndWidensWithItsText) {
    Keycap glyph("⌘");
    EXPECT_EQ(glyph.sizeHint(), QSize(44, 44));
    Keycap word("Space");
    const int text = static_cast<int>(std::ceil(QFontMetricsF(word.font()).horizontalAdvance("Space")));
    EXPECT_EQ(word.sizeHint(), QSize(std::max(44, text + 20), 44));
    Keycap longWord("Backspace Delete");
    EXPECT_GT(longWord.sizeHint().width(), 44);
    EXPECT_EQ(accessibleText(&longWord, QAccessible::Name), "Backspace Delete");
}

// Each case gives the expected bottom and lip colours in one appearance; the top of the cap
// matches the card colour.
TEST(KeycapUi, ShadesFromCardToItsBottomColourWithALipBelowInEachAppearance) {
    struct Case {
        Appearance appearance;
        std::uint32_t bottom;
        std::uint32_t lip;
    };
    for (const Case c : {Case{Appearance::light, 0xF1F3F6, 0xCDD2DA}, Case{Appearance::dark, 0x24252A, 0x111214}}) {
        AppearanceScope pinned(c.appearance);
        QWidget holder;
        auto* row = new QHBoxLayout(&holder);
        // The margins leave room around the cap for the lip and shadow to render within the
        // holder.
        row->setContentsMargins(10, 10, 10, 10);
        auto* cap = new Keycap("C");
        row->addWidget(cap);
        layOut(holder);
        const QColor background = Theme::windowBg.resolved();
        const QImage image = renderAt(holder, 2.0, background);
        const QPointF top = cap->pos() + QPointF(22, 1);
        const QPointF bottom = cap->pos() + QPointF(22, 43);
        expectNear(pixelAt(image, top), Theme::card.resolved(), 6);
        expectNear(pixelAt(image, bottom), rgb(c.bottom), 6);
        // The lip shows in the 2 pt under the cap, over the fainter soft shadow.
        expectNear(pixelAt(image, cap->pos() + QPointF(22, 45)), rgb(c.lip), 8);
    }
}

// The glyph is 36 × 36, named Received or Sent. Its corner shows the incoming or outgoing tint
// over white by the tint's alpha.
TEST(ClipGlyphUi, SaysWhichWayTheTextWentInItsOwnColours) {
    AppearanceScope light(Appearance::light);
    for (const auto direction : {ClipGlyph::Direction::incoming, ClipGlyph::Direction::outgoing}) {
        const bool incoming = direction == ClipGlyph::Direction::incoming;
        ClipGlyph glyph(direction);
        layOut(glyph);
        EXPECT_EQ(glyph.size(), QSize(36, 36));
        EXPECT_EQ(accessibleText(&glyph, QAccessible::Name), incoming ? "Received" : "Sent");
        const QColor tint = (incoming ? Theme::accentTint : Theme::outgoingTint).resolved();
        expectNear(pixelAt(renderAt(glyph, 2.0, Qt::white), {4, 4}), blend(tint, Qt::white, tint.alphaF()));
    }
}

}  // namespace
}  // namespace fernlatch::menu
