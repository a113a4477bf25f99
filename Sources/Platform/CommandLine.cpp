#include "Platform/CommandLine.h"

#include <algorithm>
#include <iostream>
#include <iterator>

#include "Platform/AppIdentity.h"

namespace fernlatch::platform {

namespace {

struct ToolkitOption {
    std::string_view name;
    bool takesValue;
};

// Qt's options as its application objects and its X11 plugin take them, with the words that take the next
// argument as their value.
constexpr ToolkitOption toolkitOptions[] = {
    {"-platform", true},
    {"-platformpluginpath", true},
    {"-platformtheme", true},
    {"-plugin", true},
    {"-qwindowgeometry", true},
    {"-qwindowicon", true},
    {"-qwindowtitle", true},
    {"-session", true},
    {"-display", true},
    {"-geometry", true},
    {"-title", true},
    {"-icon", true},
    {"-name", true},
    {"-visual", true},
    {"-style", true},
    {"-stylesheet", true},
    {"-reverse", false},
    {"-widgetcount", false},
    {"-testability", false},
    {"-sync", false},
    {"-nograb", false},
    {"-dograb", false},
};
// Those written with their value in one word.
constexpr std::string_view toolkitOptionStarts[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

}  // namespace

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

std::vector<std::string> withoutToolkitOptions(const std::vector<std::string>& arguments) {
    std::vector<std::string> own;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto option = std::ranges::find(toolkitOptions, argument, &ToolkitOption::name);
        if (option != std::end(toolkitOptions)) {
            if (option->takesValue) ++i;
            continue;
        }
        if (std::ranges::any_of(toolkitOptionStarts,
                                [&](std::string_view start) { return argument.starts_with(start); }))
            continue;
        own.push_back(argument);
    }
    return own;
}

}  // namespace fernlatch::platform
