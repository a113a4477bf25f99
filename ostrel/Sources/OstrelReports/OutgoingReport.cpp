/*
 * Converts an outgoing report to and from a JSON document of string fields plus a list of files
 * whose bytes travel as base64. fromJson is all or nothing: any malformed field or file rejects
 * the whole document.
 */
#include "OstrelReports/OutgoingReport.h"

#include <nlohmann/json.hpp>

#include "Platform/Base64.h"
#include "Platform/Json.h"

namespace ostrel::reports {

using nlohmann::json;

namespace {

// The returned pointer points into `object` and is valid only as long as that object lives.
const json* member(const json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<OutgoingReport::File> decodeFile(const json& object) {
    if (!object.is_object()) return std::nullopt;
    auto part = text(object, "part");
    auto filename = text(object, "filename");
    auto data = text(object, "data");
    if (!part || !filename || !data) return std::nullopt;
    auto bytes = fernlatch::platform::base64Decode(*data);
    // Data that is not valid base64 rejects this file, and through fromJson the whole report.
    if (!bytes) return std::nullopt;
    return OutgoingReport::File{std::move(*part), std::move(*filename), std::move(*bytes)};
}

}  // namespace

std::string OutgoingReport::toJson() const {
    json fileList = json::array();
    for (const File& file : files) {
        fileList.push_back(
            {{"part", file.part}, {"filename", file.filename}, {"data", fernlatch::platform::base64Encode(file.data)}});
    }
    // The shape is {"fields": {…}, "files": [{"part", "filename", "data"}…]}, which fromJson
    // expects back.
    return fernlatch::platform::jsonCompact({{"fields", fields}, {"files", std::move(fileList)}});
}

std::optional<OutgoingReport> OutgoingReport::fromJson(std::string_view content) {
    // Parsing without exceptions yields a discarded value on bad input, which fails the object
    // check below.
    const json document = json::parse(content, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const json* fieldObject = member(document, "fields");
    const json* fileList = member(document, "files");
    if (fieldObject == nullptr || !fieldObject->is_object() || fileList == nullptr || !fileList->is_array()) {
        return std::nullopt;
    }
    OutgoingReport report;
    for (const auto& [key, value] : fieldObject->items()) {
        // A single non-string field value rejects the report rather than being skipped.
        if (!value.is_string()) return std::nullopt;
        report.fields.emplace(key, value.get<std::string>());
    }
    for (const json& entry : *fileList) {
        auto file = decodeFile(entry);
        if (!file) return std::nullopt;
        report.files.push_back(std::move(*file));
    }
    return report;
}

}  // namespace ostrel::reports
