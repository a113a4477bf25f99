// One problem report on its way to the report endpoint, and its JSON form in the offline queue.
//
//     OutgoingReport report{{{"version", "1.0.0"}, {"kind", "problem"}},
//                           {{"errors", "errors.log", toBytes(log)}}};
//     std::string queued = report.toJson();   // {"fields":{…},"files":[{"data":"<Base64>",…}]}
//     std::optional<OutgoingReport> back = OutgoingReport::fromJson(queued);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Bytes.h"

namespace ostrel::reports {

struct OutgoingReport {
    struct File {
        std::string part;      // the form part's name
        std::string filename;  // the file name the part announces
        fernlatch::Bytes data;

        bool operator==(const File&) const = default;
    };

    // Text fields, sent as form fields in the order of their keys' bytes.
    std::map<std::string, std::string> fields;
    // Attachments, sent as file parts in this order.
    std::vector<File> files;

    bool operator==(const OutgoingReport&) const = default;

    // {"fields": {key: text}, "files": [{"part", "filename", "data": standard Base64}]}; throws
    // nlohmann::json::type_error when a text is not valid UTF-8.
    std::string toJson() const;

    // nullopt unless every key is present with a value of its type and every "data" is Base64 as
    // toJson writes it.
    static std::optional<OutgoingReport> fromJson(std::string_view json);
};

}  // namespace ostrel::reports
