// The form of the application's line files (clips.journal): one compact JSON value per line, each line ended
// by "\n", with mode 0600 in a 0700 folder (SecureFile), and only ever appended to, so that adding to it costs
// what is added rather than the whole file. An append is not flushed: a crash may cut the last one short, and
// a last line without its "\n" is what is left of it.
//
//     JsonLinesFile::append(file, added, clipJson);
//     JsonLinesFile::Contents<Clip> read = JsonLinesFile::read<Clip>(file, clipFromJson, stop);
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Bytes.h"
#include "Platform/Json.h"
#include "Platform/SecureFile.h"

namespace fernlatch::menu {

class JsonLinesFile {
public:
    // What a read found. What a faulty line or an unfinished one means is the caller's to say.
    template <class T>
    struct Contents {
        std::vector<T> values;             // the whole lines' values, in file order, up to a faulty one
        std::size_t lines = 0;             // the whole lines, a faulty one and those after it included
        std::optional<std::string> fault;  // why the first whole line that does not decode does not
        bool unfinished = false;           // the file ends in a line without its "\n", which is left out
        bool stopped = false;              // `stop` was set before the read ended: nothing else was read
    };

    // The file's lines, each made by `decode` (a function of one JSON value), which may throw for a value
    // it refuses; checks `stop` before each line. Throws platform::FileError when the file cannot be read
    // (notFound when it is missing); only regular files are read, so a pipe in its place does not block.
    template <class T, class Decode>
    static Contents<T> read(const std::filesystem::path& file, Decode decode, const std::atomic<bool>& stop) {
        const Bytes bytes = platform::SecureFile::readAll(file);
        const std::string_view text = asText(bytes);
        const std::size_t end = text.rfind('\n') + 1;  // 0 when there is no whole line
        Contents<T> contents;
        try {
            for (std::size_t start = 0; start < end;) {
                if (stop)
                    return {.values = {}, .lines = 0, .fault = std::nullopt, .unfinished = false, .stopped = true};
                const std::size_t newline = text.find('\n', start);
                contents.values.push_back(decode(nlohmann::json::parse(text.substr(start, newline - start))));
                start = newline + 1;
            }
        } catch (const std::exception& error) {
            contents.fault = error.what();
        }
        contents.lines = static_cast<std::size_t>(std::count(text.begin(), text.begin() + end, '\n'));
        contents.unfinished = end < text.size();
        return contents;
    }

    // Adds `values`, each made by `encode` and in order, at the end of `file` in one write, creating it
    // when missing. Throws nlohmann's type_error for text that is not UTF-8 and platform::FileError when the
    // file cannot be written; a failed write may leave part of a line at the end.
    template <class T, class Encode>
    static void append(const std::filesystem::path& file, const std::vector<T>& values, Encode encode) {
        std::string lines;
        for (const T& value : values) lines += platform::jsonCompact(encode(value)) + '\n';
        platform::SecureFile::append(file, asBytes(lines));
    }
};

}  // namespace fernlatch::menu
