#include "Share/SharedFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>

namespace fernlatch::share {

namespace fs = std::filesystem;

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::optional<int> hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// The bytes behind the escapes; nullopt for a broken escape or an escaped NUL, which no path can hold.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        auto high = hexValue(text[i + 1]);
        auto low = hexValue(text[i + 2]);
        if (!high || !low || (*high == 0 && *low == 0)) return std::nullopt;
        bytes.push_back(static_cast<char>(*high * 16 + *low));
        i += 2;
    }
    return bytes;
}

// The local path of a file: URI; nullopt when it names no file on this computer.
std::optional<fs::path> localPathOfFileUri(std::string_view uri) {
    std::string_view rest = uri.substr(std::string_view("file:").size());
    rest = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t pathStart = std::min(rest.find('/'), rest.size());
        const std::string_view host = rest.substr(0, pathStart);
        if (!host.empty() && !(host.size() == 9 && startsWithIgnoringCase(host, "localhost"))) return std::nullopt;
        rest.remove_prefix(pathStart);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    auto path = percentDecoded(rest);
    if (!path) return std::nullopt;
    return fs::path(*path);
}

bool entryExists(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

std::vector<fs::path> sharedFiles(const std::vector<std::string>& arguments) {
    std::vector<fs::path> files;
    for (const std::string& argument : arguments) {
        if (startsWithIgnoringCase(argument, "file:")) {
            if (auto path = localPathOfFileUri(argument)) files.push_back(std::move(*path));
        } else if (entryExists(argument)) {
            std::error_code ignored;
            fs::path absolute = fs::absolute(argument, ignored);
            files.push_back(absolute.empty() ? fs::path(argument) : std::move(absolute));
        }
    }
    return files;
}

}  // namespace fernlatch::share
