// The fields of one JSON object as the program's files and messages require them, with a faulty field
// named in one wording everywhere:
//
//     const JsonFields fields(object);
//     std::string name = fields.text("name");         // key "name" missing / key "name" is not a string
//     std::int64_t size = fields.integer("size");     // key "size" is not a signed 64-bit integer
//     double date = fields.number("date");            // key "date" is not a number
//     bool sent = fields.boolean("sent");             // key "sent" is not a boolean
//     std::optional<std::string> mime = fields.optionalText("mime");  // missing or null: nullopt
//     for (const nlohmann::json& peer : fields.array("peers")) ...   // key "peers" is not an array
//
// A fault throws JsonFieldError, whose text the caller puts after its own prefix
// ("PeerRecord decode failed: " + error.what()). A value that is not an object has no fields: every
// required field is missing, so callers that word that case differently check it first.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Error.h"

namespace fernlatch::platform {

enum class JsonFieldErrorCase {
    missing,    // 'key "x" missing'
    wrongType,  // 'key "x" is not a string' (an integer, an array), '… is neither a string nor null'
};

class JsonFieldError : public CaseError<JsonFieldErrorCase> {
public:
    using CaseError::CaseError;

    static JsonFieldError missing(const char* key);
    // `expectation` completes the sentence: "is not a string".
    static JsonFieldError wrongType(const char* key, const char* expectation);
};

class JsonFields {
public:
    // Keeps a reference: `object` must outlive the reader.
    explicit JsonFields(const nlohmann::json& object) : object_(object) {}

    // A string.
    std::string text(const char* key) const;
    // A whole number within the signed 64-bit range, written as an integer or as a float (jsonInt64).
    std::int64_t integer(const char* key) const;
    // Any number, whole or not.
    double number(const char* key) const;
    bool boolean(const char* key) const;
    // A string, or nullopt when the key is missing or null.
    std::optional<std::string> optionalText(const char* key) const;
    // An array.
    const nlohmann::json& array(const char* key) const;

private:
    const nlohmann::json& required(const char* key) const;

    const nlohmann::json& object_;
};

}  // namespace fernlatch::platform
