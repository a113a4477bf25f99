/*
 * Gathers what the report module needs from its host: the report settings, the program's identity,
 * a private data folder, and texts describing the system and the machine. Each setting comes from
 * an environment variable first and from one JSON file in the config folder second. fromHost()
 * reads that file once and asks setting() for each key. System files go through readText(), which
 * caps each read and turns a file error into an absent value. osVersion() collects the raw
 * os-release text and the kernel release, then leaves all the formatting to osVersionText().
 */
#include "OstrelReports/Config.h"

#include <nlohmann/json.hpp>
#include <sys/utsname.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "OstrelReports/ReportPost.h"
#include "Platform/AppIdentity.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Paths.h"
#include "Platform/SecureFile.h"
#include "Platform/UnicodeText.h"

namespace ostrel::reports {

namespace fs = std::filesystem;
using fernlatch::platform::AppIdentity;
using fernlatch::platform::SecureFile;

namespace {

constexpr char settingsFileName[] = "report.json";
constexpr char urlKey[] = "DorvilReportURL";
constexpr char appKey[] = "DorvilReportApp";
constexpr char signingKeyKey[] = "DorvilReportKey";
// Every caller has the constant identifier; "app" stands in for a program built without one.
constexpr std::string_view folderOwner = AppIdentity::bundleIdentifier.empty() ? "app" : AppIdentity::bundleIdentifier;
// The files of a readable system description are a few hundred bytes.
constexpr std::size_t systemFileLimit = 64 * 1024;

std::optional<std::string> readText(const fs::path& file) {
    try {
        // At most systemFileLimit bytes are read, so an unexpectedly large file is cut short
        // instead of being read whole.
        return std::string(fernlatch::asText(SecureFile::readPrefix(file, systemFileLimit)));
    } catch (const fernlatch::platform::FileError&) {
        return std::nullopt;
    }
}

nlohmann::json settingsFileContent() {
    try {
        auto text = readText(fernlatch::platform::configDir() / settingsFileName);
        if (!text) return {};
        // Parsing with exceptions off gives a discarded value for malformed text, and that value
        // is not an object. So bad JSON and a non-object top level both end as an empty json.
        nlohmann::json settings = nlohmann::json::parse(*text, nullptr, false);
        return settings.is_object() ? settings : nlohmann::json();
    } catch (const fernlatch::platform::PathError&) {
        return {};
    }
}

std::optional<std::string> setting(const nlohmann::json& file, const char* key) {
    // An empty environment variable counts as unset, so the lookup falls through to the file
    // instead of clearing the value.
    if (const char* value = std::getenv(key); value != nullptr && *value != '\0') return std::string(value);
    if (!file.is_object()) return std::nullopt;
    auto found = file.find(key);
    // A value that is not a string, such as a number, is treated as not given rather than
    // converted.
    if (found == file.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string orUnknown(std::string_view value) {
    return value.empty() ? "?" : std::string(value);
}

// One value of an os-release assignment, unquoted as a shell would for the forms os-release allows.
std::string osReleaseValue(std::string_view raw) {
    // Unquoted values only lose trailing blanks and carriage returns; e.g. "Debian \r" gives
    // "Debian".
    if (raw.empty() || (raw.front() != '"' && raw.front() != '\'')) {
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r')) raw.remove_suffix(1);
        return std::string(raw);
    }
    const char quote = raw.front();
    std::string value;
    // Copies up to the matching quote and drops anything after it; an unclosed quote keeps the
    // rest of the line. Inside double quotes a backslash takes the next character literally, so
    // "My \"OS\"" gives My "OS". Single quotes keep backslashes as they are.
    for (std::size_t i = 1; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == quote) break;
        if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
            value.push_back(raw[++i]);
        } else {
            value.push_back(c);
        }
    }
    return value;
}

std::string osReleaseField(std::string_view content, std::string_view name) {
    std::string found;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // The length check and the '=' test reject both a bare name and a longer name with the
        // same prefix. For example, when looking for VERSION, the line VERSION_ID=12 has '_' where
        // '=' should be.
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=') {
            found = osReleaseValue(line.substr(name.size() + 1));  // the last assignment wins, as in a shell
        }
    }
    return found;
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view blank = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blank) - first + 1));
}

}  // namespace

bool Config::isComplete() const {
    // A URL that parsed in fromHost() can still fail here, because isAllowedReportUrl() applies
    // its own scheme and host rule.
    return url && isAllowedReportUrl(*url) && !app.empty() && !key.empty();
}

Config Config::fromHost() {
    const nlohmann::json file = settingsFileContent();
    Config config;
    // Text that is not a URL leaves url absent, so isComplete() reports the config as incomplete.
    if (auto text = setting(file, urlKey); text && fernlatch::platform::isUrl(*text)) config.url = std::move(*text);
    config.app = setting(file, appKey).value_or("");
    config.key = setting(file, signingKeyKey).value_or("");
    config.appName = std::string(AppIdentity::name);
    config.version = orUnknown(AppIdentity::shortVersion);
    config.build = orUnknown(AppIdentity::buildVersion);
    return config;
}

fs::path Config::folder() {
    // dataHome() is not guarded here, so a PathError from it reaches the caller.
    fs::path folder = fernlatch::platform::dataHome() / folderOwner / "Reports";
    try {
        // A failure is swallowed; the caller still gets the path and meets the error only when
        // writing there.
        SecureFile::ensurePrivateDirectory(folder);
    } catch (const fernlatch::platform::FileError&) {
    }
    return folder;
}

std::string Config::osVersion() {
    std::optional<std::string> osRelease = readText("/etc/os-release");
    // /etc/os-release takes precedence; /usr/lib/os-release is read only when the first cannot be.
    if (!osRelease) osRelease = readText("/usr/lib/os-release");
    utsname system{};
    // A failed uname() gives an empty release, so the parenthesised kernel part is left out.
    const std::string kernel = ::uname(&system) == 0 ? system.release : "";
    return osVersionText(osRelease.value_or(""), kernel);
}

std::string Config::osVersionText(std::string_view osRelease, std::string_view kernelRelease) {
    std::string text = osReleaseField(osRelease, "NAME");
    if (text.empty()) text = "Linux";
    // Example: NAME="Debian GNU/Linux", VERSION_ID="12" and kernel 6.1.0 give "Debian GNU/Linux 12
    // (6.1.0)".
    if (std::string version = osReleaseField(osRelease, "VERSION_ID"); !version.empty()) text += " " + version;
    if (!kernelRelease.empty()) text += " (" + std::string(kernelRelease) + ")";
    return fernlatch::platform::utf8Lossy(text);
}

std::string Config::model() {
    // DMI is tried first; a source that is missing or trims to nothing moves on to the device
    // tree.
    for (const char* source : {"/sys/class/dmi/id/product_name", "/sys/firmware/devicetree/base/model"}) {
        auto text = readText(source);
        if (!text) continue;
        // The device tree ends its text with a zero byte; DMI ends it with a line feed.
        std::string model = trimmed(text->substr(0, text->find('\0')));
        if (!model.empty()) return fernlatch::platform::utf8Lossy(model);
    }
    return {};
}

}  // namespace ostrel::reports
