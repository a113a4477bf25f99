// The report module's view of its host: where reports go and how they are signed, how the program names
// and numbers itself, where the module keeps its files, and how this computer describes itself.
//
//     Config config = Config::fromHost();
//     if (!config.isComplete()) ...            // "Reporting isn't set up in this build."
//     auto crashes = Config::folder() / "crashes";
//     std::string system = Config::osVersion();  // "Debian GNU/Linux 12 (6.1.0-18-amd64)"
//
// The endpoint, the application identifier and the signing key are never built in: they are read at run
// time from the report settings, the JSON object in configDir()/report.json with the text keys
// "DorvilReportURL", "DorvilReportApp" and "DorvilReportKey", where an environment variable of the same
// name that is set and not empty wins over the file's value. A key that is missing, or whose value is not
// text, counts as not given; a file that is missing or not a JSON object gives nothing. A program without
// them simply has reporting switched off. The signing key is a secret: nothing in this module logs, shows
// or sends it.
//
// A Config never changes once made. Reading one never fails and never throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::reports {

struct Config {
    // The report endpoint; absent when not given or when the text does not parse as an absolute URL.
    std::optional<std::string> url;
    // The host application's identifier at the endpoint (header "X-Report-App"); "" when not given.
    std::string app;
    // The shared signing key, whose UTF-8 bytes key the request signature; "" when not given.
    std::string key;
    std::string appName;
    std::string version;  // "?" when the program has none
    std::string build;    // "?" when the program has none

    // True when `url` is present and allowed (https, or http to 127.0.0.1 or [::1] only) and neither
    // `app` nor `key` is empty.
    bool isComplete() const;

    // The program's identity (Platform/AppIdentity.h) and the report settings as the environment and
    // report.json give them now.
    static Config fromHost();

    // dataHome()/<bundle identifier>/Reports, created (mode 0700, with missing parents) on every call; a
    // failure to create it is ignored and the path returned all the same. Throws PathError only when the
    // user has no home folder at all.
    static std::filesystem::path folder();

    // This system as a report names it: the distribution's name and version from os-release, then the
    // kernel release in parentheses, read afresh on every call.
    static std::string osVersion();

    // The text osVersion() makes of an os-release file's content and a kernel release: NAME (default
    // "Linux"), then " " and VERSION_ID when that is not empty, then " (" + kernelRelease + ")" when
    // the release is not empty. Values may be quoted as os-release allows.
    static std::string osVersionText(std::string_view osRelease, std::string_view kernelRelease);

    // The computer's model: the firmware's product name (DMI), else the device tree's model; "" when
    // neither can be read.
    static std::string model();
};

}  // namespace ostrel::reports
