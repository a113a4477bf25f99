#include "Platform/DefaultsStore.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "Platform/Base64.h"
#include "Platform/Json.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/SecureFile.h"

namespace fernlatch::platform {

namespace {

using nlohmann::json;

constexpr char bytesTag[] = "$bytes";

const Logger& log() {
    static const Logger logger("defaults");
    return logger;
}

json taggedBytes(ByteView bytes) {
    return json{{bytesTag, base64Encode(bytes)}};
}

bool isBytesTag(const json& value) {
    return value.is_object() && value.size() == 1 && value.contains(bytesTag) && value[bytesTag].is_string();
}

std::optional<Bytes> untaggedBytes(const json& value) {
    if (!isBytesTag(value)) return std::nullopt;
    return base64Decode(value[bytesTag].get_ref<const std::string&>());
}

json load(const std::filesystem::path& file) {
    Bytes text;
    try {
        text = SecureFile::readAll(file);
    } catch (const FileError& error) {
        if (error.errorCase() != FileErrorCase::notFound)
            log().error(std::string("defaults not read: ") + error.what());
        return json::object();
    }
    json document = json::parse(asText(text), nullptr, false);
    if (!document.is_object()) {
        // The next change writes a new file; the damaged one stays beside it, so that what it still holds
        // (phone names, notices owed to phones) can be recovered by hand.
        std::filesystem::path kept = file;
        kept += DefaultsStore::damagedSuffix;
        std::error_code error;
        std::filesystem::rename(file, kept, error);
        log().error("defaults not read: " + file.string() + " is not a JSON object; " +
                    (error ? "could not keep it: " + error.message() : "kept as " + kept.string()));
        return json::object();
    }
    return document;
}

}  // namespace

DefaultsStore& DefaultsStore::standard() {
    static DefaultsStore store(standardFile());
    return store;
}

std::filesystem::path DefaultsStore::standardFile() {
    return configDir() / "defaults.json";
}

DefaultsStore::DefaultsStore(std::filesystem::path file) : file_(std::move(file)), document_(load(file_)) {}

std::optional<json> DefaultsStore::find(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto found = document_.find(std::string(key));
    if (found == document_.end()) return std::nullopt;
    return *found;
}

bool DefaultsStore::contains(std::string_view key) const {
    return find(key).has_value();
}

std::optional<bool> DefaultsStore::boolValue(std::string_view key) const {
    auto value = find(key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> DefaultsStore::integer(std::string_view key) const {
    auto value = find(key);
    if (!value) return std::nullopt;
    return jsonInt64(*value);
}

std::optional<std::string> DefaultsStore::string(std::string_view key) const {
    auto value = find(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<Bytes> DefaultsStore::bytes(std::string_view key) const {
    auto value = find(key);
    if (!value) return std::nullopt;
    return untaggedBytes(*value);
}

std::optional<DefaultsStore::StringMap> DefaultsStore::stringMap(std::string_view key) const {
    auto value = find(key);
    if (!value || !value->is_object() || isBytesTag(*value)) return std::nullopt;
    StringMap map;
    for (const auto& [name, entry] : value->items()) {
        if (!entry.is_string()) return std::nullopt;
        map.emplace(name, entry.get<std::string>());
    }
    return map;
}

std::optional<DefaultsStore::BytesMap> DefaultsStore::bytesMap(std::string_view key) const {
    auto value = find(key);
    if (!value || !value->is_object() || isBytesTag(*value)) return std::nullopt;
    BytesMap map;
    for (const auto& [name, entry] : value->items()) {
        auto decoded = untaggedBytes(entry);
        if (!decoded) return std::nullopt;
        map.emplace(name, std::move(*decoded));
    }
    return map;
}

void DefaultsStore::setBool(std::string_view key, bool value) {
    store(key, value);
}

void DefaultsStore::setInteger(std::string_view key, std::int64_t value) {
    store(key, value);
}

void DefaultsStore::setString(std::string_view key, std::string_view value) {
    store(key, std::string(value));
}

void DefaultsStore::setBytes(std::string_view key, ByteView value) {
    store(key, taggedBytes(value));
}

void DefaultsStore::setStringMap(std::string_view key, const StringMap& value) {
    json object = json::object();
    for (const auto& [name, text] : value) object[name] = text;
    if (isBytesTag(object)) {
        log().error("not stored: " + std::string(key) + " would read back as bytes");
        return;
    }
    store(key, std::move(object));
}

void DefaultsStore::setBytesMap(std::string_view key, const BytesMap& value) {
    json object = json::object();
    for (const auto& [name, bytes] : value) object[name] = taggedBytes(bytes);
    store(key, std::move(object));
}

void DefaultsStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (document_.erase(std::string(key)) > 0) persistLocked();
}

void DefaultsStore::store(std::string_view key, json value) {
    json entry = json::object();
    entry[std::string(key)] = std::move(value);
    // Checked alone first, so that text the file cannot hold never enters the document.
    try {
        (void)jsonCompact(entry);
    } catch (const json::exception&) {
        log().error("not stored: a key or text is not valid UTF-8");
        return;
    }
    std::lock_guard lock(mutex_);
    document_.update(entry);
    persistLocked();
}

void DefaultsStore::persistLocked() const {
    try {
        SecureFile::writeAtomically(file_, asBytes(jsonPretty(document_)));
    } catch (const FileError& error) {
        log().error(std::string("defaults not saved: ") + error.what());
    }
}

}  // namespace fernlatch::platform
