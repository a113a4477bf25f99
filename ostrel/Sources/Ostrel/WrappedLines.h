// Plain text broken into the lines that fit a width: between words, or anywhere in a word (a path) longer
// than a line. At most `maxLines` of them; the last holds the rest, ending in "…" when more remains. A line
// comes without the spaces it was broken at, which take no room.
//
//     label->setText(wrappedLines(reason, label->font(), 300, 8).join('\n'));
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace ostrel {

QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines);

}  // namespace ostrel
