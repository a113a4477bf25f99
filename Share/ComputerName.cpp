#include "Share/ComputerName.h"

#include <fstream>
#include <string_view>

#include "FernLatchCore/DeviceInfo.h"
#include "Platform/UnicodeText.h"

namespace fernlatch::share {

namespace {

// A value of an environment-style file: bare, or in single quotes (taken as written) or double quotes
// (where a backslash takes the next character as it is).
std::string unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        return std::string(value.substr(1, value.size() - 2));
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string text;
        value = value.substr(1, value.size() - 2);
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            text.push_back(value[i]);
        }
        return text;
    }
    return std::string(value);
}

std::string prettyHostname(const std::filesystem::path& machineInfo) {
    std::ifstream file(machineInfo);
    constexpr std::string_view key = "PRETTY_HOSTNAME=";
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(key)) return platform::utf8Lossy(unquoted(std::string_view(line).substr(key.size())));
    }
    return {};
}

}  // namespace

std::string computerName(const std::filesystem::path& machineInfo) {
    std::string name = prettyHostname(machineInfo);
    return name.empty() ? DeviceInfo::hostnameString() : name;
}

}  // namespace fernlatch::share
