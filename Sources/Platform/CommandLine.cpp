#include "Platform/CommandLine.h"

#include <iostream>

#include "Platform/AppIdentity.h"

namespace fernlatch::platform {

std::optional<int> answerHelpOrVersion(std::string_view program, const std::vector<std::string>& arguments,
                                       std::string_view usage) {
    if (arguments.size() != 1) return std::nullopt;
    if (arguments.front() == "--help" || arguments.front() == "-h") {
        std::cout << usage << std::flush;
        return 0;
    }
    if (arguments.front() == "--version") {
        std::cout << program << " (" << AppIdentity::name << ") " << AppIdentity::shortVersion;
        if (!AppIdentity::buildVersion.empty()) std::cout << " (build " << AppIdentity::buildVersion << ")";
        std::cout << std::endl;
        return 0;
    }
    return std::nullopt;
}

}  // namespace fernlatch::platform
