/*
 * Lays out an icon tile, a column of title and optional wrapping hint, and an optional trailing
 * control in one padded horizontal row.
 */
#include "Ostrel/SettingsRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Ostrel/IconTile.h"
#include "Ostrel/ThemeLabel.h"

namespace ostrel {

SettingsRow::SettingsRow(const QString& symbol, Color tile, const QString& title, const std::optional<QString>& hint,
                         QWidget* trailing, QWidget* parent)
    : QWidget(parent), title_(new ThemeLabel(title, themeFont(13, QFont::Medium), Theme::ink)) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    // Without a hint, hint_ stays null and the title sits alone in the column.
    if (hint) {
        hint_ = new ThemeLabel(*hint, themeFont(Theme::caption), Theme::inkSecondary);
        hint_->setWordWrap(true);
        texts->addWidget(hint_);
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(12);
    row->addWidget(new IconTile(symbol, tile, 28, 13), 0, Qt::AlignVCenter);
    // The texts take the free width, so the gap before the trailing control is the flexible space.
    row->addLayout(texts, 1);
    // A fixed 8 pt that stays even when the texts squeeze the row; it is added whether or not a
    // trailing control follows.
    row->addSpacing(8);
    if (trailing != nullptr) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

}  // namespace ostrel
