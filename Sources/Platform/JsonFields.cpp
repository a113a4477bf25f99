/*
 * Reads typed fields of one JSON object. Each required accessor looks up its key through required,
 * which throws missing when the key is absent. It then checks the type and throws wrongType with
 * its expectation, giving messages such as key "size" is not a signed 64-bit integer.
 */
#include "Platform/JsonFields.h"

#include "Platform/Json.h"

namespace fernlatch::platform {

namespace {
std::string quoted(const char* key) {
    return std::string("key \"") + key + "\"";
}
}  // namespace

JsonFieldError JsonFieldError::missing(const char* key) {
    return {Case::missing, quoted(key) + " missing"};
}

JsonFieldError JsonFieldError::wrongType(const char* key, const char* expectation) {
    return {Case::wrongType, quoted(key) + " " + expectation};
}

const nlohmann::json& JsonFields::required(const char* key) const {
    // nlohmann's find gives end() for a value that is not an object, so every key of such a value
    // reads as missing.
    const auto found = object_.find(key);
    if (found == object_.end()) throw JsonFieldError::missing(key);
    return *found;
}

std::string JsonFields::text(const char* key) const {
    const nlohmann::json& value = required(key);
    if (!value.is_string()) throw JsonFieldError::wrongType(key, "is not a string");
    return value.get<std::string>();
}

std::int64_t JsonFields::integer(const char* key) const {
    // jsonInt64 accepts 3.0 or 1e3 but refuses 2.5 and anything at or above 2^63.
    const auto value = jsonInt64(required(key));
    if (!value) throw JsonFieldError::wrongType(key, "is not a signed 64-bit integer");
    return *value;
}

double JsonFields::number(const char* key) const {
    const nlohmann::json& value = required(key);
    if (!value.is_number()) throw JsonFieldError::wrongType(key, "is not a number");
    // Integers are accepted too and converted to double, so a value beyond 2^53 may be rounded.
    return value.get<double>();
}

bool JsonFields::boolean(const char* key) const {
    const nlohmann::json& value = required(key);
    if (!value.is_boolean()) throw JsonFieldError::wrongType(key, "is not a boolean");
    return value.get<bool>();
}

std::optional<std::string> JsonFields::optionalText(const char* key) const {
    const auto found = object_.find(key);
    // required is not used here, so a missing key and a null value both give nullopt, while any
    // other non-string type throws.
    if (found == object_.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw JsonFieldError::wrongType(key, "is neither a string nor null");
    return found->get<std::string>();
}

const nlohmann::json& JsonFields::array(const char* key) const {
    const nlohmann::json& value = required(key);
    if (!value.is_array()) throw JsonFieldError::wrongType(key, "is not an array");
    // The reference points into object_ and is valid only while that object lives.
    return value;
}

}  // namespace fernlatch::platform
