#include "OstrelUpdates/RelativeDate.h"

#include <unicode/reldatefmt.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ostrel::updates {
namespace {

struct Unit {
    qint64 seconds;
    URelativeDateTimeUnit unit;
};

// Largest first; months and years by their average lengths.
constexpr std::array units{
    Unit{31'556'952, UDAT_REL_UNIT_YEAR}, Unit{2'629'746, UDAT_REL_UNIT_MONTH}, Unit{604'800, UDAT_REL_UNIT_WEEK},
    Unit{86'400, UDAT_REL_UNIT_DAY},      Unit{3'600, UDAT_REL_UNIT_HOUR},      Unit{60, UDAT_REL_UNIT_MINUTE},
};

// The locale to word dates in: `locale` when ICU knows its language, otherwise English.
icu::Locale wordingLocale(const QLocale& locale) {
    const icu::Locale wanted(locale.name().toUtf8().constData());
    std::int32_t count = 0;
    const icu::Locale* known = icu::Locale::getAvailableLocales(count);
    // Only the language is compared, so a region ICU lacks still keeps the wanted locale.
    for (std::int32_t index = 0; index < count; ++index) {
        if (std::strcmp(known[index].getLanguage(), wanted.getLanguage()) == 0) return wanted;
    }
    return icu::Locale::getEnglish();
}

}  // namespace

QString relativeDateText(const QDateTime& date, const QDateTime& now, const QLocale& locale) {
    const qint64 offset = now.secsTo(date);  // negative in the past
    Unit chosen{1, UDAT_REL_UNIT_SECOND};
    for (const Unit& unit : units) {
        if (std::llabs(offset) >= unit.seconds) {
            chosen = unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::RelativeDateTimeFormatter formatter(wordingLocale(locale), nullptr, UDAT_STYLE_LONG,
                                                   UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    // Integer division truncates: an offset of -5399 s picks hours and formats -1, an hour ago,
    // not 1.5.
    formatter.format(static_cast<double>(offset / chosen.seconds), chosen.unit, text, status);
    if (U_FAILURE(status)) return date.toLocalTime().toString(Qt::ISODate);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace ostrel::updates
