// The share helper's command line as a file manager or a person passes it: the input is the arguments,
// separated by NUL bytes (which no argument can hold). Every file found is an absolute path without NUL,
// each argument counts on its own (the files of the whole line are those of each argument in turn), and
// a `file:` URI of this computer gives back exactly the path it encodes, in each of the forms the header
// names, with a query or a fragment after it, while one of another host gives nothing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Share/SharedFiles.h"

using fernlatch::share::sharedFiles;
namespace fs = std::filesystem;

namespace {

// Every byte escaped but the unreserved ones and "/", as a file manager may or may not do.
std::string percentEncoded(const std::string& path, bool all) {
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (byte == '/' || (plain && !all)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 15];
        }
    }
    return encoded;
}

void expectPath(const std::string& argument, const fs::path& path) {
    if (sharedFiles({argument}) != std::vector<fs::path>{path}) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        arguments.push_back(input.substr(start, end - start));
        start = end + 1;
    }

    const std::vector<fs::path> files = sharedFiles(arguments);
    std::vector<fs::path> eachOnItsOwn;
    for (const std::string& argument : arguments) {
        const std::vector<fs::path> one = sharedFiles({argument});
        if (one.size() > 1) __builtin_trap();
        eachOnItsOwn.insert(eachOnItsOwn.end(), one.begin(), one.end());
    }
    if (files != eachOnItsOwn) __builtin_trap();
    for (const fs::path& file : files) {
        if (!file.is_absolute() || file.string().find('\0') != std::string::npos) __builtin_trap();
    }

    // Each argument read as a path: its URI, in every form, names it again.
    for (const std::string& argument : arguments) {
        if (argument.empty() || argument.front() != '/') continue;
        const fs::path path(argument);
        for (const bool all : {false, true}) {
            const std::string encoded = percentEncoded(argument, all);
            expectPath("file://" + encoded, path);
            expectPath("FILE://localhost" + encoded, path);
            expectPath("file://LocalHost" + encoded + "?query#fragment", path);
            // The short form cannot carry a path that starts with "//", which would read as a host.
            if (!argument.starts_with("//")) expectPath("File:" + encoded + "#fragment", path);
            if (!sharedFiles({"file://phone" + encoded}).empty()) __builtin_trap();
        }
    }
    return 0;
}
