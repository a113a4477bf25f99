#include <gtest/gtest.h>

#include <string>

#include "Platform/DesktopEntryText.h"

namespace fernlatch::platform {
namespace {

// What one program writes, another reads back unchanged, whatever the path holds.
TEST(DesktopEntryTextTests, AnExecArgumentReadsBackAsItWasWritten) {
    const std::string paths[] = {
        "/usr/bin/fernlatch-share",
        "/opt/my apps/bin/fernlatch-share",
        R"(/opt/"quoted" $HOME `tick` \back\slash/fernlatch)",
        "/opt/100% sure/fernlatch",
        "/opt/tab\there/line\nbreak",
    };
    for (const std::string& path : paths) {
        EXPECT_EQ(execProgram(execArgument(path) + " %U"), path) << execArgument(path);
        EXPECT_EQ(execArgument(path).find('\n'), std::string::npos);
    }
    EXPECT_EQ(execArgument("/opt/100% sure/x"), R"("/opt/100%% sure/x")");
    EXPECT_EQ(execArgument(R"(/a\b)"), R"("/a\\\\b")");  // escaped inside the quotes, then as a string
}

TEST(DesktopEntryTextTests, TheProgramIsTheExecValuesFirstWord) {
    const struct {
        const char* value;
        std::string program;
    } cases[] = {
        {"fernlatch-share %U", "fernlatch-share"},
        {"\"/home/ada/.local/bin/fernlatch-share\" %U", "/home/ada/.local/bin/fernlatch-share"},
        {"  /usr/bin/fernlatch-share", "/usr/bin/fernlatch-share"},
        {"/opt/my\\sapps/fernlatch-share %U", "/opt/my"},  // \s is a space, which ends an unquoted word
        {R"("/opt/\"x\"/fernlatch-share" %U)", R"(/opt/"x"/fernlatch-share)"},  // a lone \" is read as quoted
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [value, program] : cases) EXPECT_EQ(execProgram(value), program) << value;
}

TEST(DesktopEntryTextTests, AStringValueEscapesBackslashesAndLineBreaks) {
    EXPECT_EQ(entryString("/a b\\c\nd\te\rf;g"), "/a b\\\\c\\nd\\te\\rf;g");
}

}  // namespace
}  // namespace fernlatch::platform
