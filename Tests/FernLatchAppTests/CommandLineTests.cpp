// The tray program's command line, read before anything starts: which arguments reach the running copy,
// which are answered at once, and which are refused with the usage.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FernLatchMenu/App/CommandLine.h"

namespace fernlatch::menu {
namespace {

using Arguments = std::vector<std::string>;

TEST(CommandLineTests, EachArgumentListIsACommandOrRunsOrIsRefused) {
    using Kind = CommandLine::Request::Kind;
    const struct {
        Arguments arguments;
        CommandLine::Request request;
    } cases[] = {
        {{}, {Kind::run, ""}},
        {{"--popover"}, {Kind::command, "popover"}},
        {{"--send-clipboard"}, {Kind::command, "send-clipboard"}},
        // Every option of ours stands alone.
        {{"--popover", "--send-clipboard"}, {Kind::refused, "--popover"}},
        {{"--popover", "extra"}, {Kind::refused, "--popover"}},
        {{"--help", "--popover"}, {Kind::refused, "--help"}},
        {{"--bogus"}, {Kind::refused, "--bogus"}},
        {{"--popover=yes"}, {Kind::refused, "--popover=yes"}},
        {{"stray"}, {Kind::refused, "stray"}},
        // Qt's own options are Qt's, with their values; any other word with one dash is refused before
        // the display opens.
        {{"-session", "1a2b3c"}, {Kind::run, ""}},
        {{"-style=fusion", "-reverse", "-display", ":0"}, {Kind::run, ""}},
        {{"-platform", "xcb", "--popover"}, {Kind::command, "popover"}},
        {{"-platform", "xcb", "--bogus"}, {Kind::refused, "--bogus"}},
        {{"-bogus"}, {Kind::refused, "-bogus"}},
        {{"-session", "1a2b3c", "stray"}, {Kind::refused, "stray"}},
    };
    for (const auto& c : cases) {
        const CommandLine::Request read = CommandLine::read(c.arguments);
        EXPECT_TRUE(read == c.request) << ::testing::PrintToString(c.arguments) << " → " << read.value;
    }
}

// The usage and the man page name the same options.
TEST(CommandLineTests, TheUsageAndTheManPageNameEveryOption) {
    std::ifstream page(FERNLATCH_MAN_PAGE);
    ASSERT_TRUE(page) << FERNLATCH_MAN_PAGE;
    const std::string manual{std::istreambuf_iterator<char>(page), {}};
    const std::string usage = CommandLine::usage();
    for (const char* option : {"--popover", "--send-clipboard", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
        std::string escaped;  // as roff writes it
        for (char c : std::string(option)) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(escaped), std::string::npos) << option;
    }
    EXPECT_TRUE(usage.starts_with("Usage: fernlatch [OPTION]\n"));
}

}  // namespace
}  // namespace fernlatch::menu
