/*
 * Turns seconds since 1970 into a Date, refusing values that are not finite or lie outside the
 * years 1 to 9999.
 */
#include "FernLatchMenu/Models/Date.h"

#include <cmath>

namespace fernlatch::menu {

namespace {

// 10000-01-01 00:00 UTC.
constexpr double endOfYear9999 = 253402300800.0;

}  // namespace

std::optional<Date> dateFromSecondsSince1970(double seconds) {
    if (!std::isfinite(seconds) || seconds < secondsSince1970(distantPast) || seconds >= endOfYear9999) {
        return std::nullopt;
    }
    // The bounds above keep seconds * 1e6 within llround's range; 1.0000004 s rounds to 1,000,000
    // µs.
    return Date(std::chrono::microseconds(std::llround(seconds * 1e6)));
}

}  // namespace fernlatch::menu
