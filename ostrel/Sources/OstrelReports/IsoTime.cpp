/*
 * Writes and reads the module's single time format by hand. isoTimeText splits a time into
 * calendar date and time of day, and parseIsoTime accepts only that exact layout and rebuilds the
 * time.
 */
#include "OstrelReports/IsoTime.h"

#include <array>
#include <cstdio>

namespace ostrel::reports {

namespace {

using namespace std::chrono;

// The number in text[at, at + digits), or nullopt when any of them is not a decimal digit.
std::optional<int> number(std::string_view text, std::size_t at, std::size_t digits) {
    // At most four digits are ever read, so the value cannot overflow.
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string isoTimeText(system_clock::time_point time) {
    const sys_seconds seconds = floor<std::chrono::seconds>(time);
    // Flooring to days, rather than dividing, keeps the time of day in [0, 86400) for dates before
    // 1970.
    const sys_days day = floor<days>(seconds);
    const year_month_day date(day);
    const hh_mm_ss clock(seconds - day);
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text.data();
}

std::optional<system_clock::time_point> parseIsoTime(std::string_view text) {
    constexpr std::string_view shape = "0000-00-00T00:00:00Z";
    if (text.size() != shape.size()) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // A '0' in the shape marks a digit slot, which number() checks next; every other position
        // must match exactly.
        if (shape[i] != '0' && text[i] != shape[i]) return std::nullopt;
    }
    auto yearValue = number(text, 0, 4);
    auto monthValue = number(text, 5, 2);
    auto dayValue = number(text, 8, 2);
    auto hourValue = number(text, 11, 2);
    auto minuteValue = number(text, 14, 2);
    auto secondValue = number(text, 17, 2);
    if (!yearValue || !monthValue || !dayValue || !hourValue || !minuteValue || !secondValue) return std::nullopt;
    const year_month_day date{year(*yearValue), month(static_cast<unsigned>(*monthValue)),
                              day(static_cast<unsigned>(*dayValue))};
    // date.ok() rejects dates such as 2023-02-30, and a second of 60 is rejected.
    // "2024-05-01T10:20:30Z" gives the first of May 2024 plus 10 h 20 min 30 s.
    if (!date.ok() || *hourValue > 23 || *minuteValue > 59 || *secondValue > 59) return std::nullopt;
    return sys_days(date) + hours(*hourValue) + minutes(*minuteValue) + seconds(*secondValue);
}

}  // namespace ostrel::reports
