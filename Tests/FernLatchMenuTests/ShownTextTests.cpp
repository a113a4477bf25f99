#include "FernLatchMenu/Services/ShownText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fernlatch::menu {
namespace {

TEST(ShownTextTests, ControlsAndDirectionMarksGoAndWhiteSpaceBecomesSpaces) {
    struct Case {
        std::string text;
        std::string name;
        std::string fileName;
    };
    const std::vector<Case> cases = {
        {"invoice\u202Efdp.exe", "invoicefdp.exe", "invoicefdp.exe"},
        {"\u2066a\u2069\u200E\u200Fb\u061C\u202Ac\u202B\u202C\u202Dd", "abcd", "abcd"},
        {"  Pixel\t\t8\n", "Pixel 8", "  Pixel  8 "},
        {"bell\x07 and\x1B[31m red\x7F\u0085\u009B", "bell and[31m red", "bell and[31m red "},
        {"Zoë's \U0001F4F1", "Zoë's \U0001F4F1", "Zoë's \U0001F4F1"},
        {std::string(45, 'n'), std::string(40, 'n'), std::string(45, 'n')},
        {"bad \xFF byte", "bad \uFFFD byte", "bad \uFFFD byte"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownName(c.text), c.name) << c.text;
        EXPECT_EQ(shownFileName(c.text), c.fileName) << c.text;
    }
}

}  // namespace
}  // namespace fernlatch::menu
