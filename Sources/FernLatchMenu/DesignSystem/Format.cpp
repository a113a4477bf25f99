/*
 * Turns dates, durations, clip text and paths into short display strings with ICU. Date formatting
 * goes through one process-wide Formatters cache that builds an ICU SimpleDateFormat per locale,
 * zone and pattern under a mutex; ago() also borrows a cached formatter's calendar to find
 * midnights. preview() walks grapheme clusters with a character break iterator, and displayPath()
 * compares paths piece by piece. Any ICU failure becomes a std::runtime_error through check().
 */
#include "FernLatchMenu/DesignSystem/Format.h"

#include <unicode/brkiter.h>
#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "Platform/Paths.h"
#include "Platform/UserLocale.h"

namespace fernlatch::menu::Format {

namespace {

constexpr std::size_t previewCharacters = 300;

void check(UErrorCode status, const char* what) {
    // Only missing ICU data or memory gets here: every pattern and name passed in is valid.
    if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

UDate icuDate(Date date) {
    // ICU dates are milliseconds since the epoch as a double, so the time point is converted to
    // that unit without rounding.
    return std::chrono::duration<double, std::milli>(date.time_since_epoch()).count();
}

enum class Pattern { dayMonth, dayMonthYear };

// One formatter per context and pattern, made on first use and kept for the life of the process. ICU
// formatters are not safe to share between threads, so every use holds the lock.
class Formatters {
public:
    static Formatters& shared() {
        static Formatters formatters;
        return formatters;
    }

    template <class Use>
    auto with(const DateContext& context, Pattern pattern, Use use) {
        const std::lock_guard lock(mutex_);
        // The key holds the locale and zone strings by value, so equal contexts share one
        // formatter; operator[] makes an empty slot on first use, which is filled next.
        auto& slot = formatters_[{context.locale, context.timeZone, pattern}];
        if (!slot) slot = make(context, pattern);
        // use runs while the lock is held, so it must not call with() again, which would lock the
        // same std::mutex twice.
        return use(*slot);
    }

private:
    static std::unique_ptr<icu::SimpleDateFormat> make(const DateContext& context, Pattern pattern) {
        const icu::Locale locale = icu::Locale::createCanonical(context.locale.c_str());
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text;
        if (pattern == Pattern::dayMonthYear) {
            text = icu::UnicodeString(u"d MMM yyyy");
        } else {
            std::unique_ptr<icu::DateTimePatternGenerator> generator(
                icu::DateTimePatternGenerator::createInstance(locale, status));
            check(status, "date pattern generator unavailable");
            // The generator picks the locale's own order and separators for a day and abbreviated
            // month, so dayMonth differs between locales while dayMonthYear keeps one order.
            text = generator->getBestPattern(icu::UnicodeString(u"dMMM"), status);
            check(status, "no day-and-month pattern");
        }
        auto formatter = std::make_unique<icu::SimpleDateFormat>(text, locale, status);
        check(status, "date formatter unavailable");
        // The formatter takes ownership of the zone object, and the zone also goes to the
        // formatter's calendar, which startsOfTodayAndYesterday reads.
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(context.timeZone)));
        return formatter;
    }

    std::mutex mutex_;
    std::map<std::tuple<std::string, std::string, Pattern>, std::unique_ptr<icu::SimpleDateFormat>> formatters_;
};

std::string formatted(Date date, const DateContext& context, Pattern pattern) {
    return Formatters::shared().with(context, pattern, [date](icu::SimpleDateFormat& formatter) {
        icu::UnicodeString text;
        formatter.format(icuDate(date), text);
        return toUtf8(text);
    });
}

// Midnight at the start of the day of `now`, and of the day before, in the context's calendar.
std::pair<UDate, UDate> startsOfTodayAndYesterday(Date now, const DateContext& context) {
    return Formatters::shared().with(context, Pattern::dayMonth, [now](icu::SimpleDateFormat& formatter) {
        // The clone leaves the shared formatter's calendar untouched while keeping its locale and
        // zone.
        std::unique_ptr<icu::Calendar> calendar(formatter.getCalendar()->clone());
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(icuDate(now), status);
        // Zeroing the time fields keeps the date, so getTime gives that day's first moment in the
        // context's zone.
        for (const UCalendarDateFields field : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND}) {
            calendar->set(field, 0);
        }
        const UDate today = calendar->getTime(status);
        // Stepping back one calendar day rather than 24 hours keeps days of 23 or 25 hours right.
        calendar->add(UCAL_DATE, -1, status);
        const UDate yesterday = calendar->getTime(status);
        // ICU calls do nothing once status holds a failure, so one check after all the steps
        // covers them.
        check(status, "calendar arithmetic failed");
        return std::pair{today, yesterday};
    });
}

bool isNewline(UChar32 c) {
    // Line feed, vertical tab, form feed, carriage return, next line, and the Unicode line and
    // paragraph separators.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isTrimmed(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

// The pieces of a path between its slashes, empty ones left out.
std::vector<std::string> components(const std::filesystem::path& path) {
    std::vector<std::string> pieces;
    const std::string text = path.generic_string();
    std::size_t start = 0;
    // Using <= lets the text after the last slash become a piece; empty pieces from a leading,
    // doubled or trailing slash are skipped, so "/home/al/" gives home and al.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace

DateContext DateContext::user() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    return {platform::timeLocaleName(), toUtf8(id)};
}

std::string ago(Date date, Date now, const DateContext& context) {
    const double interval = std::chrono::duration<double>(now - date).count();
    if (interval < 60) return "just now";
    // Division truncates: 119 s reads "1 min ago".
    if (interval < 3600) return std::to_string(static_cast<long long>(interval / 60)) + " min ago";
    const auto [today, yesterday] = startsOfTodayAndYesterday(now, context);
    const UDate when = icuDate(date);
    // Hours are counted only when the date lies on now's calendar day: at 01:00, a date three
    // hours earlier reads "Yesterday", and 7199 s on the same day reads "1 h ago".
    if (when >= today) return std::to_string(static_cast<long long>(interval / 3600)) + " h ago";
    if (when >= yesterday) return "Yesterday";
    return dayMonth(date, context);
}

std::string dayMonth(Date date, const DateContext& context) {
    return formatted(date, context, Pattern::dayMonth);
}

std::string dayMonthYear(Date date, const DateContext& context) {
    return formatted(date, context, Pattern::dayMonthYear);
}

std::string duration(double seconds) {
    // Not-a-number fails every comparison and so reads as the least; the cap keeps the cast defined.
    const double bounded = seconds >= 1 ? std::min(seconds, 1e15) : 1;
    // Example: 89 s rounds to 89, then 89/60 = 1.48 gives "1 minute"; 90 s gives 1.5, rounded away
    // from zero to "2 minutes"; 59.6 s rounds to 60 and so reads "1 minute".
    const auto whole = std::max(1LL, std::llround(bounded));
    if (whole <= 59) return std::to_string(whole) + (whole == 1 ? " second" : " seconds");
    const long long minutes = std::llround(static_cast<double>(whole) / 60);
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

std::string preview(std::string_view text) {
    const icu::UnicodeString whole =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    check(status, "character break iterator unavailable");
    characters->setText(whole);

    // The first run of characters between newline characters that is not empty. A newline character is
    // a whole cluster (a carriage return with its line feed is one), so each one ends a line.
    int32_t lineStart = 0;
    int32_t lineEnd = -1;
    int32_t start = characters->first();
    // start is the offset of the cluster being read and end that of the next; at most
    // previewCharacters clusters are read.
    for (std::size_t count = 0; count < previewCharacters; ++count) {
        const int32_t end = characters->next();
        if (end == icu::BreakIterator::DONE) break;
        if (isNewline(whole.char32At(start))) {
            if (start > lineStart) {
                lineEnd = start;
                break;
            }
            // A newline at a line's start ends an empty line, which is skipped by moving lineStart
            // past it. Example: "\n\n  Hello  \nworld" skips both leading newlines and stops at
            // the third, leaving "  Hello  " to trim.
            lineStart = end;
        }
        start = end;
    }
    // No newline ended a line within the limit: the line runs to the end of the last cluster read,
    // the text's end or the 300th cluster.
    if (lineEnd < 0) lineEnd = start;

    while (lineStart < lineEnd && isTrimmed(whole.char32At(lineStart))) lineStart = whole.moveIndex32(lineStart, 1);
    // Leading tabs and spaces were passed above; this steps back over trailing ones, and a line of
    // only spaces ends with both offsets equal and so gives "".
    while (lineEnd > lineStart) {
        const int32_t last = whole.moveIndex32(lineEnd, -1);
        if (!isTrimmed(whole.char32At(last))) break;
        lineEnd = last;
    }
    return toUtf8(whole.tempSubStringBetween(lineStart, lineEnd));
}

std::string displayPath(const std::filesystem::path& folder, const std::filesystem::path& home) {
    std::vector<std::string> pieces = components(folder);
    const std::vector<std::string> homePieces = components(home);
    if (!home.empty() && homePieces.size() <= pieces.size() &&
        std::equal(homePieces.begin(), homePieces.end(), pieces.begin())) {
        // The home pieces must be a prefix of the folder's, matched whole: home /home/al against
        // /home/alice fails at "al" versus "alice".
        pieces.erase(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(homePieces.size()));
    }
    std::string shown;
    for (const std::string& piece : pieces) {
        if (!shown.empty()) shown += " \u203A ";
        shown += piece;
    }
    return shown;
}

std::string displayPath(const std::filesystem::path& folder) {
    std::filesystem::path home;
    try {
        home = platform::homeDir();
    } catch (const platform::PathError&) {
        // No home folder: nothing to leave out.
    }
    return displayPath(folder, home);
}

}  // namespace fernlatch::menu::Format
