#include "OstrelUpdates/RelativeDate.h"

#include <unicode/reldatefmt.h>

#include <array>
#include <cstdlib>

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

}  // namespace

QString relativeDateText(const QDateTime& date, const QDateTime& now) {
    const qint64 offset = now.secsTo(date);  // negative in the past
    Unit chosen{1, UDAT_REL_UNIT_SECOND};
    for (const Unit& unit : units) {
        if (std::llabs(offset) >= unit.seconds) {
            chosen = unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::RelativeDateTimeFormatter formatter(icu::Locale::getEnglish(), nullptr, UDAT_STYLE_LONG,
                                                   UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    formatter.format(static_cast<double>(offset / chosen.seconds), chosen.unit, text, status);
    if (U_FAILURE(status)) return date.toLocalTime().toString(Qt::ISODate);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace ostrel::updates
