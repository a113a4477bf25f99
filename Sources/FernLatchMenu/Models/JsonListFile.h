// The form of the application's own list files (clips.json, recent-files.json): one JSON array, written
// compact and replaced whole, with mode 0600 in a 0700 folder (SecureFile).
//
//     std::optional<std::vector<Clip>> clips = JsonListFile::read<Clip>(file, clipFromJson);
//     JsonListFile::write(file, clips, clipJson);
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Platform/Bytes.h"
#include "Platform/Json.h"
#include "Platform/SecureFile.h"

namespace fernlatch::menu {

class JsonListFile {
public:
    // The elements of the file's array, each made by `decode` (a function of one JSON value), in file
    // order; nullopt when the file cannot be read (missing, unreadable). Throws when it does not decode:
    // nlohmann's parse error, std::runtime_error for a value that is not an array, or what `decode` throws.
    template <class T, class Decode>
    static std::optional<std::vector<T>> read(const std::filesystem::path& file, Decode decode) {
        Bytes bytes;
        try {
            bytes = platform::SecureFile::readAll(file);
        } catch (const platform::FileError&) {
            return std::nullopt;
        }
        const nlohmann::json list = nlohmann::json::parse(asText(bytes));
        if (!list.is_array()) throw std::runtime_error("the file is not a JSON array");
        std::vector<T> elements;
        for (const nlohmann::json& element : list) elements.push_back(decode(element));
        return elements;
    }

    // Replaces `file` with the array of `elements`, each made by `encode`. Throws nlohmann's type_error
    // for text that is not UTF-8 and platform::FileError when the file cannot be written.
    template <class T, class Encode>
    static void write(const std::filesystem::path& file, const std::vector<T>& elements, Encode encode) {
        nlohmann::json list = nlohmann::json::array();
        for (const T& element : elements) list.push_back(encode(element));
        platform::SecureFile::writeAtomically(file, asBytes(platform::jsonCompact(list)));
    }
};

}  // namespace fernlatch::menu
