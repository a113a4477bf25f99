// Relative dates as the status line shows them after " · checked ".
#include <gtest/gtest.h>

#include "OstrelUpdates/RelativeDate.h"

namespace ostrel::updates {
namespace {

// Each offset is added to a fixed instant and the text is compared for a pinned US English locale,
// so neither the clock nor the machine's language changes the result. Partial units are dropped:
// -5*60-10 is -310 s, which gives "5 minutes ago" and not six. Positive offsets test future
// wording.
TEST(RelativeDate, NamesTheLargestUnitTheDistanceFills) {
    // A fixed UTC instant keeps the cases independent of when and where the test runs.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    struct Case {
        qint64 offset;  // seconds from now
        const char* text;
    };
    const Case cases[] = {
        {0, "now"},
        {-45, "45 seconds ago"},
        {-5 * 60 - 10, "5 minutes ago"},
        {-3600, "1 hour ago"},
        {-86'400, "yesterday"},
        {-3 * 86'400, "3 days ago"},
        {-8 * 86'400, "last week"},
        {-400 * 86'400, "last year"},
        {2 * 3600, "in 2 hours"},
        {86'400, "tomorrow"},
    };
    // The streamed offset names the failing case in the gtest message.
    for (const Case& c : cases) {
        EXPECT_EQ(relativeDateText(now.addSecs(c.offset), now, QLocale(QLocale::English, QLocale::UnitedStates)),
                  QString::fromLatin1(c.text))
            << c.offset;
    }
}

TEST(RelativeDate, SpeaksTheUsersLanguageWhereICUHasItsWordsAndEnglishElsewhere) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    struct Case {
        const char* locale;
        qint64 offset;
        const char* text;  // UTF-8
    };
    const Case cases[] = {
        {"de_DE", -5 * 60 - 10, "vor 5 Minuten"}, {"de_DE", -86'400, "gestern"},
        {"fr_FR", -3600, "il y a 1 heure"},       {"ja_JP", -5 * 60, "5 分前"},
        {"C", -5 * 60, "5 minutes ago"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The "C" case shows that a locale without its own words falls back to English.
        EXPECT_EQ(relativeDateText(now.addSecs(c.offset), now, QLocale(QString::fromLatin1(c.locale))),
                  QString::fromUtf8(c.text));
    }
    // The program's locale when none is given.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The two-argument call uses QLocale's default, so the German default set just above must give
    // "gestern".
    EXPECT_EQ(relativeDateText(now.addSecs(-86'400), now), QStringLiteral("gestern"));
    // This sets the default to the system locale, so tests that run later do not inherit German.
    QLocale::setDefault(QLocale::system());
}

}  // namespace
}  // namespace ostrel::updates
