#include "Platform/Json.h"

#include <cmath>
#include <limits>

namespace fernlatch::platform {

namespace {
std::string dump(const nlohmann::json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::strict);
}
}  // namespace

std::string jsonErrorText(const nlohmann::json::exception& error) {
    std::string text = error.what();
    // The quoted token may hold any characters, a quote or "; expected" among them, so nothing after its
    // start can be kept safely; what stays still names the line, the column and the fault.
    if (const auto quote = text.find("; last read: "); quote != std::string::npos) text.erase(quote);
    return text;
}

std::string jsonCompact(const nlohmann::json& value) {
    return dump(value, -1);
}

std::string jsonPretty(const nlohmann::json& value) {
    return dump(value, 2);
}

std::string jsonCompactEscapedSlashes(const nlohmann::json& value) {
    // Outside strings JSON text has no "/", so escaping every one in the output is exact.
    std::string compact = jsonCompact(value);
    std::string escaped;
    escaped.reserve(compact.size());
    for (char c : compact) {
        if (c == '/') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

std::optional<std::int64_t> jsonInt64(const nlohmann::json& value) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(max)) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 2^63 is an exact double; the range is [-2^63, 2^63). NaN fails the first test, infinities the others.
        constexpr double limit = 9223372036854775808.0;
        if (std::trunc(number) != number || number < -limit || number >= limit) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

}  // namespace fernlatch::platform
