// Times as the report module writes them into its files: ISO-8601 internet date-time in UTC with whole
// seconds, "2024-05-01T10:20:30Z".
//
//     std::string line = isoTimeText(std::chrono::system_clock::now()) + " error " + text;
//     if (auto at = parseIsoTime(firstWord)) ...
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::reports {

// The fraction of a second is dropped (rounded towards the past).
std::string isoTimeText(std::chrono::system_clock::time_point time);

// Only the exact form isoTimeText writes, with a valid calendar date and time of day; nullopt otherwise.
std::optional<std::chrono::system_clock::time_point> parseIsoTime(std::string_view text);

}  // namespace ostrel::reports
