/*
 * Builds the whole layout once, in the constructor: the tile and the text column share a row, and
 * actions join that row or sit on a row below. The content goes into CardSurface's column(). Only
 * the message widget is kept, so shownMessageLines() can report its wrapped lines at the present
 * width.
 */
#include "FernLatchMenu/DesignSystem/NoticeCard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "FernLatchMenu/DesignSystem/LineLimitedText.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/SymbolTile.h"
#include "Ostrel/ThemeLabel.h"

namespace fernlatch::menu {

namespace {

// Title and footnote use word-wrapped labels, which grow instead of being cut like the message.
ostrel::ThemeLabel* wrapped(const QString& text, const QFont& font, ostrel::Color color) {
    auto* label = new ostrel::ThemeLabel(text, font, color);
    label->setWordWrap(true);
    return label;
}

}  // namespace

NoticeCard::NoticeCard(Kind kind, const QString& systemName, const QString& title, const QString& message,
                       const std::optional<QString>& footnote, bool actionsInline, const QList<QWidget*>& actions,
                       QWidget* parent)
    : CardSurface(Theme::radiusCard, parent),
      message_(new LineLimitedText(message, ostrel::themeFont(Theme::caption), Theme::ink, messageLines, 0.8)) {
    const bool warning = kind == Kind::warning;
    // A tile size of 30.
    auto* tile = new SymbolTile(systemName, warning ? Theme::warningTint : Theme::accentTint,
                                warning ? Theme::warningInk : Theme::accentText, 30);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    text->addWidget(wrapped(title, ostrel::themeFont(Theme::bodyStrong), Theme::ink));
    text->addWidget(message_);
    if (footnote) text->addWidget(wrapped(*footnote, ostrel::themeFont(Theme::meta), Theme::inkSecondary));
    // Top-aligned in a taller row. Not by the layout's alignment, which would size the column by its
    // hint rather than by the height its wrapped text needs at the width it gets.
    text->addStretch(1);

    auto* textRow = new QHBoxLayout;
    textRow->setSpacing(12);
    textRow->addWidget(tile, 0, Qt::AlignTop);
    // A stretch of 1 gives the text column whatever width the tile and inline actions leave.
    textRow->addLayout(text, 1);
    if (actionsInline) {
        for (QWidget* action : actions) textRow->addWidget(action, 0, Qt::AlignTop);
    }

    auto* content = new QVBoxLayout;
    content->setContentsMargins(14, 12, 14, 12);
    content->setSpacing(10);
    content->addLayout(textRow);
    // With no actions there is no empty row, so no extra 10 pt gap is added below the text.
    if (!actionsInline && !actions.isEmpty()) {
        auto* actionRow = new QHBoxLayout;
        actionRow->setSpacing(8);
        actionRow->addStretch(1);
        for (QWidget* action : actions) actionRow->addWidget(action, 0, Qt::AlignVCenter);
        content->addLayout(actionRow);
    }
    // Layouts reparent the tile, texts and action widgets to the card when installed here.
    column()->addLayout(content);
}

QStringList NoticeCard::shownMessageLines() const {
    return message_->shownLines();
}

}  // namespace fernlatch::menu
