/*
 * Checks Format's text helpers. These cover ages and dates written for a DateContext (locale plus
 * time zone), how durations are worded, one-line previews of longer text, and folder paths shown
 * relative to the home folder. Dates are built as fixed UTC instants from Berlin wall-clock times,
 * so results do not depend on the machine's own zone. The test that reads the environment puts
 * back what it changed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "FernLatchMenu/DesignSystem/Format.h"
#include "Support/TempHome.h"

namespace fernlatch::menu {
namespace {

using namespace std::chrono;
using Format::Date;
using Format::DateContext;

// All three contexts share the Berlin zone, so they differ only in locale: day first, month first,
// and German.
const DateContext britain{"en_GB", "Europe/Berlin"};
const DateContext states{"en_US.UTF-8", "Europe/Berlin"};
const DateContext germany{"de_DE", "Europe/Berlin"};

// A wall-clock time in Berlin in March 2024, when it is UTC+1.
Date berlin(int day, int hour, int minute = 0) {
    // Subtracting one hour turns Berlin time into UTC: berlin(5, 12) is 11:00 UTC, and berlin(5,
    // 0, 10) is 23:10 UTC on the 4th.
    return sys_days{2024y / March / day} + hours(hour - 1) + minutes(minute);
}

Date after(Date date, double seconds) {
    // Fractional seconds are cast to the clock's tick; a negative count puts now before the date.
    return date + duration_cast<system_clock::duration>(duration<double>(seconds));
}

// One row of the ago table; name labels a failing case in the test output.
struct AgoCase {
    const char* name;
    Date date;
    Date now;
    DateContext context;
    std::string expected;
};

TEST(FormatAgo, WordsTheAgeByMinutesHoursAndCalendarDays) {
    const Date noon = berlin(5, 12);
    // Ages are floored: 59.9 s is still just now, 3,599 s is 59 min, and 7,199 s is 1 h. From
    // 00:10 to 23:50 is 23 h 40 min, so 23 h.
    const AgoCase cases[] = {
        {"59.9 s", noon, after(noon, 59.9), britain, "just now"},
        {"in the future", noon, after(noon, -5), britain, "just now"},
        {"60 s", noon, after(noon, 60), britain, "1 min ago"},
        {"3,599 s", noon, after(noon, 3599), britain, "59 min ago"},
        {"3,600 s the same day", noon, after(noon, 3600), britain, "1 h ago"},
        {"7,199 s the same day", noon, after(noon, 7199), britain, "1 h ago"},
        {"since 00:10 at 23:50", berlin(5, 0, 10), berlin(5, 23, 50), britain, "23 h ago"},
        // Minutes come before days: 23:50 yesterday seen at 00:10 is twenty minutes, not yesterday.
        {"23:50 yesterday at 00:10", berlin(4, 23, 50), berlin(5, 0, 10), britain, "20 min ago"},
        {"yesterday afternoon", berlin(4, 15), berlin(5, 10), britain, "Yesterday"},
        {"just after midnight yesterday", berlin(4, 0, 1), berlin(5, 23, 59), britain, "Yesterday"},
        {"two days earlier, day first", berlin(3, 18), berlin(5, 10), britain, "3 Mar"},
        {"two days earlier, month first", berlin(3, 18), berlin(5, 10), states, "Mar 3"},
        {"two days earlier in German", berlin(3, 18), berlin(5, 10), germany, "3. März"},
        // 22:00 and 00:30 in Berlin are 21:00 and 23:30 of one day in UTC: the zone decides the day.
        {"across midnight in Berlin", berlin(4, 22), berlin(5, 0, 30), britain, "Yesterday"},
        {"the same day in UTC", berlin(4, 22), berlin(5, 0, 30), DateContext{"en_GB", "UTC"}, "2 h ago"},
    };
    // The streamed name tells which row of the table failed.
    for (const AgoCase& c : cases) {
        EXPECT_EQ(Format::ago(c.date, c.now, c.context), c.expected) << c.name;
    }
}

TEST(FormatDates, FollowTheLocaleAndTimeZone) {
    // Tokyo is UTC+9, so 22:30 UTC is 07:30 on the 6th there; in New York, at UTC−5, it is 17:30
    // on the 5th.
    const Date lateEvening = berlin(5, 23, 30);  // 22:30 UTC
    EXPECT_EQ(Format::dayMonthYear(lateEvening, britain), "5 Mar 2024");
    EXPECT_EQ(Format::dayMonthYear(lateEvening, germany), "5 März 2024");
    EXPECT_EQ(Format::dayMonthYear(lateEvening, DateContext{"en_GB", "Asia/Tokyo"}), "6 Mar 2024");
    EXPECT_EQ(Format::dayMonth(lateEvening, states), "Mar 5");
    EXPECT_EQ(Format::dayMonth(lateEvening, DateContext{"en_US", "America/New_York"}), "Mar 5");
    EXPECT_EQ(Format::dayMonth(lateEvening, DateContext{"en_US", "Asia/Tokyo"}), "Mar 6");
}

TEST(FormatDates, TheUsersContextComesFromTheEnvironment) {
    // The value is copied before setenv, because the pointer getenv returned may no longer be
    // valid once the environment changes.
    const char* saved = std::getenv("LC_ALL");
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    // The locale is taken as LC_ALL gives it, encoding suffix included.
    EXPECT_EQ(DateContext::user().locale, "de_DE.UTF-8");
    EXPECT_FALSE(DateContext::user().timeZone.empty());
    if (saved != nullptr) {
        ::setenv("LC_ALL", previous.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
}

// Zero, negative, NaN and sub-second inputs all read "1 second". Halves round up: 1.5 s is 2
// seconds and 2.5 s is 3 seconds. At 59.5 s the rounded 60 becomes 1 minute. Minutes are rounded
// the same way, so 89 s is 1.48 min, which reads 1 minute, and 90 s is 2 minutes. Infinity still
// yields a finite count of minutes.
TEST(FormatDuration, RoundsToWholeSecondsThenWholeMinutes) {
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        {0, "1 second"},
        {0.4, "1 second"},
        {-12, "1 second"},
        {std::nan(""), "1 second"},
        {1, "1 second"},
        {1.5, "2 seconds"},
        {2.5, "3 seconds"},
        {59.4, "59 seconds"},
        {59.5, "1 minute"},
        {89, "1 minute"},
        {90, "2 minutes"},
        {7200, "120 minutes"},
        {std::numeric_limits<double>::infinity(), "16666666666667 minutes"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format::duration(c.seconds), c.expected) << c.seconds;
}

// Builds long inputs for the preview cases by concatenating piece the given number of times.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(FormatPreview, IsTheFirstLineThatIsNotEmptyWithinThreeHundredCharacters) {
    // Empty lines before the first text are skipped, but a line of only spaces counts as the first
    // line and trims to an empty preview. The 300-character limit counts user-perceived
    // characters, so each combining or joined sequence counts as one. Text that first appears
    // after 300 characters gives an empty preview. Line breaks include CR LF, U+2028, U+2029,
    // U+0085 and vertical tab; trimming removes tabs and Unicode spaces at both ends only; bytes
    // that are not valid UTF-8 become U+FFFD.
    const std::string combinedE = "e\u0301";                                  // two scalars, one character
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // five scalars, one character
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"blank lines, then a word between spaces", "\n\n  word  \nx", "word"},
        {"a first line of spaces", " \nabc", ""},
        {"only newlines", "\n\n\r\n\n", ""},
        {"nothing", "", ""},
        {"a long first line", repeated("a", 400), repeated("a", 300)},
        {"combining marks count as one", repeated(combinedE, 400), repeated(combinedE, 300)},
        {"emoji sequences count as one", repeated(family, 400), repeated(family, 300)},
        {"the line ends within the first 300", repeated("a", 299) + "\nb", repeated("a", 299)},
        {"a later line past the first 300", repeated("\n", 300) + "late", ""},
        {"carriage return and line feed", "\r\n\r\nline\r\nnext", "line"},
        {"Unicode line and paragraph separators", "\u2028para\u2029graph", "para"},
        {"next line and vertical tab", "\u0085one\vtwo", "one"},
        {"tabs and space separators trimmed", "\t\u00A0 both ends \u3000\t", "both ends"},
        {"inner spaces kept", "  a  b  ", "a  b"},
        {"ill-formed bytes", "\xFF\nabc", "\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format::preview(c.text), c.expected) << c.name;
}

// The home prefix is dropped only by whole path components, so "/home/al" does not cut into
// "/home/alice". Empty components and trailing slashes are ignored, and the remaining parts are
// joined with " › ". A folder equal to home gives "". A folder above home, a root home, or an
// empty home leaves the whole path.
TEST(FormatDisplayPath, LeavesOutTheHomeFolderByWholeComponents) {
    const struct {
        const char* folder;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/home/alice/Downloads/FernLatch", "/home/alice", "Downloads \u203A FernLatch"},
        {"/home/alice/Downloads", "/home/al", "home \u203A alice \u203A Downloads"},
        {"/home/al/Downloads", "/home/al", "Downloads"},
        {"/srv/shared/in", "/home/alice", "srv \u203A shared \u203A in"},
        {"/home/alice", "/home/alice", ""},
        {"/home/alice/", "/home/alice/", ""},
        {"/home/alice//Music/", "/home/alice", "Music"},
        {"/home", "/home/alice", "home"},
        {"/data/in", "/", "data \u203A in"},
        {"/home/alice/x", "", "home \u203A alice \u203A x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Format::displayPath(c.folder, c.home), c.expected) << c.folder << " in " << c.home;
    }
}

TEST(FormatDisplayPath, UsesTheUsersHomeFolder) {
    // The one-argument form resolves against the user's home folder, which TempHome sets up for
    // the length of the test.
    testing::TempHome home;
    EXPECT_EQ(Format::displayPath(home.home() / "Downloads" / "FernLatch"), "Downloads \u203A FernLatch");
    EXPECT_EQ(Format::displayPath(home.home()), "");
}

}  // namespace
}  // namespace fernlatch::menu
