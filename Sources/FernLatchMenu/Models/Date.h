// Points in time as the application's own files keep them: JSON numbers of seconds since
// 1970-01-01 00:00 UTC, fractions allowed.
//
//     Date now = currentDate();
//     json["date"] = secondsSince1970(now);                             // 1718000000.123456
//     std::optional<Date> read = dateFromSecondsSince1970(json["date"]);  // nullopt: not a usable time
//
// Dates count microseconds, which keeps every time of the years 1 to 9999 exact in a JSON number's
// range of whole microseconds and lets the earliest of them stand for "no date".
#pragma once

#include <chrono>
#include <optional>

namespace fernlatch::menu {

using Date = std::chrono::sys_time<std::chrono::microseconds>;

// 0001-01-01 00:00 UTC: earlier than any real file or message.
inline constexpr Date distantPast{std::chrono::seconds(-62135596800)};

inline Date currentDate() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

inline double secondsSince1970(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// nullopt for a value that is not finite or lies before distantPast or after the year 9999.
std::optional<Date> dateFromSecondsSince1970(double seconds);

}  // namespace fernlatch::menu
