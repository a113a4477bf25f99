// The user's defaults: small settings kept by key in one private JSON file.
//
//     auto& defaults = DefaultsStore::standard();
//     bool playSound = defaults.boolValue("fernlatch.playSound").value_or(true);
//     defaults.setString("fernlatch.popoverTab", "clips");
//
// The file is one JSON object, configDir()/defaults.json, replaced atomically with mode 0600 on every
// change. Reads are typed: a value stored as another type (or written by hand in a form this store does
// not write) reads as missing, so a caller falls back to its default instead of misreading it. Booleans,
// integers, texts and maps of texts are plain JSON; bytes are written as {"$bytes": "<Base64>"}, and a
// map of bytes as an object of such values. A map of texts whose only key is "$bytes" would be taken for
// bytes, so it is refused.
//
// The whole object is loaded once, when the store is made; a missing file is an empty store, and a file
// that is not a JSON object is logged, moved aside to the same name with damagedSuffix (replacing an
// older one) and treated as empty, so the next change never overwrites what it held. Changes are
// written through at once; a write that fails is logged and the value stays set in memory, as the
// callers take no failure from a settings write. Any thread may call any member; calls are serialised.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Bytes.h"

namespace fernlatch::platform {

class DefaultsStore {
public:
    using StringMap = std::map<std::string, std::string>;
    using BytesMap = std::map<std::string, Bytes>;

    // Appended to the file's name for a damaged file kept aside.
    static constexpr std::string_view damagedSuffix = ".damaged";

    // The store on standardFile(), made on first use and kept for the life of the process.
    static DefaultsStore& standard();

    // configDir()/defaults.json, as the environment names it now.
    static std::filesystem::path standardFile();

    explicit DefaultsStore(std::filesystem::path file);

    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    // True when any value is stored under `key`, whatever its type.
    bool contains(std::string_view key) const;

    std::optional<bool> boolValue(std::string_view key) const;
    // A whole number within the signed 64-bit range.
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<Bytes> bytes(std::string_view key) const;
    // An object whose values are all texts.
    std::optional<StringMap> stringMap(std::string_view key) const;
    // An object whose values are all bytes.
    std::optional<BytesMap> bytesMap(std::string_view key) const;

    void setBool(std::string_view key, bool value);
    void setInteger(std::string_view key, std::int64_t value);
    // Texts (keys included) must be UTF-8; a value that is not is logged and not stored.
    void setString(std::string_view key, std::string_view value);
    void setBytes(std::string_view key, ByteView value);
    void setStringMap(std::string_view key, const StringMap& value);
    void setBytesMap(std::string_view key, const BytesMap& value);

    void remove(std::string_view key);

private:
    std::optional<nlohmann::json> find(std::string_view key) const;
    void store(std::string_view key, nlohmann::json value);
    void persistLocked() const;

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json document_;  // always an object; guarded by mutex_
};

}  // namespace fernlatch::platform
