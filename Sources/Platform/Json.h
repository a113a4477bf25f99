// The JSON writers the program's files and messages use, over nlohmann::json.
//
//     std::string line = jsonCompact(message);             // {"a":1,"b":"x/y"}
//     std::string file = jsonPretty(document);             // two-space indent
//     std::string peerText = jsonCompactEscapedSlashes(v); // {"url":"https:\/\/…"} as the phone's side writes it
//     if (auto size = jsonInt64(object["size"])) ...
//
// Object keys come out sorted by their bytes (nlohmann's objects are ordered maps), so equal values
// always give equal text. Strings that are not valid UTF-8 make the writers throw nlohmann's type_error.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace fernlatch::platform {

// No whitespace; "/" written bare.
std::string jsonCompact(const nlohmann::json& value);

// Indented by two spaces; "/" written bare.
std::string jsonPretty(const nlohmann::json& value);

// As jsonCompact, but every "/" written as "\/".
std::string jsonCompactEscapedSlashes(const nlohmann::json& value);

// The text of one of nlohmann's errors without the input it quotes ("…; last read: '<token>'…"), which
// may be anyone's content (clipboard text, a key) and need not be UTF-8. The rest, the library's
// identifier and the place of the fault included, is kept.
std::string jsonErrorText(const nlohmann::json::exception& error);

// The value of a JSON number that is a whole number within the signed 64-bit range, whether it was read
// as an integer or as a float ("3.0", "1e3"); nullopt for fractions, values outside the range and
// anything that is not a number.
std::optional<std::int64_t> jsonInt64(const nlohmann::json& value);

}  // namespace fernlatch::platform
