// The short texts that the popover, the settings window and the notifications show for times, durations,
// clip text and folders.
//
//     Format::ago(clip.date, std::chrono::system_clock::now());        // "just now", "3 min ago", "Yesterday"
//     Format::duration(89);                                            // "1 minute"
//     Format::preview("\n\n  Hello  \nworld");                         // "Hello"
//     Format::displayPath("/home/al/Downloads/FernLatch", "/home/al");  // "Downloads › FernLatch"
//
// Dates are worded in the user's locale and time zone (DateContext::user()) unless the caller pins both,
// as tests do. Texts are UTF-8 in and out; ill-formed input bytes come out as U+FFFD. Pure functions, safe
// from any thread; the date formatters are made once per context and shared under a lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace fernlatch::menu::Format {

using Date = std::chrono::system_clock::time_point;

// Where dates are read: a locale name as POSIX or ICU writes it ("en_GB", "de_DE.UTF-8") and a time zone
// id ("Europe/Berlin"), whose calendar decides what "today" is.
struct DateContext {
    std::string locale;
    std::string timeZone;

    // The user's: the locale for dates from the environment, the zone of TZ or of the system.
    static DateContext user();
};

// The age of `date` seen at `now`: "just now" under a minute (a date in the future included), whole
// minutes and " min ago" under an hour, whole hours and " h ago" on the same calendar day as `now`,
// "Yesterday" on the day before, else the day and abbreviated month in the locale's order ("5 Mar").
std::string ago(Date date, Date now, const DateContext& context = DateContext::user());

// Day and abbreviated month in the order of the locale, without a year.
std::string dayMonth(Date date, const DateContext& context = DateContext::user());

// The fixed form "d MMM yyyy" ("5 Mar 2024") with the locale's month names.
std::string dayMonthYear(Date date, const DateContext& context = DateContext::user());

// Whole seconds up to 59 ("1 second", "59 seconds"), else whole minutes ("1 minute", "120 minutes"); both
// rounded half away from zero, and never less than one second (0, negative and not-a-number included).
std::string duration(double seconds);

// The first line that is not empty within the first 300 user-perceived characters, trimmed of tabs and
// space separators at both ends: "" when there is none or it holds only spaces.
std::string preview(std::string_view text);

// The folder as the user reads it: its components joined by " › ", those of `home` left out when the folder
// lies in it (compared component by component, so "/home/al" does not hold "/home/alice"). The home folder
// itself reads as "".
std::string displayPath(const std::filesystem::path& folder, const std::filesystem::path& home);
// The same against the user's home folder; with no home folder at all, every component is shown.
std::string displayPath(const std::filesystem::path& folder);

}  // namespace fernlatch::menu::Format
