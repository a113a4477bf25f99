/*
 * Checks the text cleaners shownName and shownFileName against paired inputs and expected outputs.
 * Both drop control characters, direction marks and invisible characters, and turn an invalid byte
 * into U+FFFD. shownName also trims, collapses white-space runs to one space and cuts long text,
 * while shownFileName turns each white-space character into its own space and keeps the length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FernLatchMenu/Services/ShownText.h"

namespace fernlatch::menu {
namespace {

// The 45-character case shows the split: the name is cut to 40 and the file name keeps all 45.
// U+0085 counts as white space, so it leaves a trailing space only in the file name.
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
        {"pay\u200Bpal.pdf", "paypal.pdf", "paypal.pdf"},
        {"\uFEFFPi\u2060xel\u00AD\u3164", "Pixel", "Pixel"},
    };
    for (const Case& c : cases) {
        // Streaming the input names the failing case.
        EXPECT_EQ(shownName(c.text), c.name) << c.text;
        EXPECT_EQ(shownFileName(c.text), c.fileName) << c.text;
    }
}

// Appends piece `times` times; zero or a negative count gives an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(ShownTextTests, ANamesWhiteSpaceRunsBecomeOneSpaceAndFortyCharactersWithinTheirBytesRemain) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character of 5 code points
    struct Case {
        std::string typed;
        std::string cleaned;
    };
    // The last case keeps the a and only 31 of its 5000 accents, so one character's marks are cut
    // too.
    const std::vector<Case> cases = {
        {"  Two \t\t words  ", "Two words"},
        {"\n\u00A0Work\u2003\u3000phone\u2028\r\n", "Work phone"},
        {"a\u0085b\u000Bc\u205Fd", "a b c d"},
        {" \t\u2029 ", ""},
        {"", ""},
        {repeated("x", 50), repeated("x", 40)},
        {repeated(family, 41), repeated(family, 8)},  // 18 bytes each: 144 of the 160 bytes
        {repeated("e\u0301", 41), repeated("e\u0301", 40)},
        {"  Ünïcødé  ", "Ünïcødé"},
        {repeated("x", 39) + " y", repeated("x", 39)},  // a cut after a space leaves no space at the end
        {"Work\u202E\u0007\tphone\r\n", "Work phone"},
        {repeated("\U0001F4F1", 41), repeated("\U0001F4F1", 40)},  // 4 bytes each: 160 bytes
        {"a" + repeated("\u0301", 5000), "a" + repeated("\u0301", 31)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownName(c.typed), c.cleaned) << c.typed.substr(0, 60);
        // Cleaning a cleaned name must change nothing.
        EXPECT_EQ(shownName(shownName(c.typed)), shownName(c.typed)) << "not idempotent: " << c.typed.substr(0, 60);
    }
}

}  // namespace
}  // namespace fernlatch::menu
