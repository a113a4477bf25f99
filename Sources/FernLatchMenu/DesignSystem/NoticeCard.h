// A card that tells the user something that wants a decision or an acknowledgement: a tinted symbol
// tile, a title, a message, an optional footnote and the caller's buttons.
//
//     auto* notice = new NoticeCard(NoticeCard::Kind::warning, "lock.fill", "This looks like a password",
//         "It was copied from a password manager.", std::nullopt, false,
//         {new StyledButton("Send anyway", ...), new StyledButton("Dismiss", ...)});
//
// `info` draws the tile in the accent colours, `warning` in the warning colours, whatever the symbol.
// Texts are plain and shown as given: the title in Theme::bodyStrong (wrapped, never cut), the message
// in Theme::caption at 80 % of Theme::ink, wrapped and cut with "…" after its second line, the footnote
// in Theme::meta. Inline actions follow the text on its row, 12 pt apart and top-aligned with the tile;
// otherwise they sit right-aligned on a row of their own, 8 pt apart, in the order given. The card owns
// the action widgets. Main thread only.
#pragma once

#include <QList>

#include <optional>

#include "Ostrel/CardSurface.h"

namespace fernlatch::menu {

class LineLimitedText;

class NoticeCard : public ostrel::CardSurface {
    Q_OBJECT
public:
    enum class Kind { info, warning };

    static constexpr int messageLines = 2;

    NoticeCard(Kind kind, const QString& systemName, const QString& title, const QString& message,
               const std::optional<QString>& footnote, bool actionsInline, const QList<QWidget*>& actions,
               QWidget* parent = nullptr);

    // The message as drawn at the card's present width: at most two lines, the last cut with "…" when
    // the text goes on.
    QStringList shownMessageLines() const;

private:
    LineLimitedText* message_;
};

}  // namespace fernlatch::menu
