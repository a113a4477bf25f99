#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/UnicodeText.h"

namespace fernlatch::platform {
namespace {

const std::string precomposed = "caf\u00e9";  // "é" as one code point
const std::string decomposed = "cafe\u0301";  // "e" + combining acute accent

TEST(UnicodeText, LowerCasingFollowsUnicodeFullMappings) {
    EXPECT_EQ(unicodeLowercased("Work-Phone"), "work-phone");
    EXPECT_EQ(unicodeLowercased("\u00c9MILE \u0394"), "\u00e9mile \u03b4");
    EXPECT_EQ(unicodeLowercased("\u0130"), "i\u0307");  // no Turkish rule: dotted capital I keeps its dot
    EXPECT_EQ(unicodeLowercased("a\xff"), "a\ufffd");
}

TEST(UnicodeText, EqualityIsCanonicalEquivalenceAndCaseSensitive) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const Case cases[] = {
        {precomposed, decomposed, true},
        {"\u1e69", "s\u0323\u0307", true},  // marks in either order compose the same
        {"s\u0307\u0323", "s\u0323\u0307", true},
        {"Cafe", "cafe", false},
        {"\ufb01", "fi", false},   // compatibility forms are different texts
        {"a\xff", "a\xff", true},  // ill-formed: byte for byte
        {"a\xff", "a\ufffd", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(canonicallyEqual(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(UnicodeText, PrefixesEndOnWholeCharacters) {
    struct Case {
        std::string text;
        std::string prefix;
        bool begins;
    };
    const Case cases[] = {
        {precomposed + "-phone", decomposed, true},
        {decomposed + "-phone", precomposed, true},
        {decomposed, "cafe", false},  // stops inside the last character
        {"x\u0301y", "x", false},     // a mark that composes with nothing still belongs to its letter
        {"x\u0301y", "x\u0301", true},
        {"\U0001F1E9\U0001F1EA!", "\U0001F1E9", false},  // half a flag
        {"work-phone", "work", true},
        {"work-phone", "Work", false},
        {"work", "work-phone", false},
        {"anything", "", true},
        {"a\xff-b", "a\xff", true},  // ill-formed: byte for byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hasCanonicalPrefix(c.text, c.prefix), c.begins) << c.text << " / " << c.prefix;
    }
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(UnicodeText, APrefixCountsCharactersAndBytesAndCutsACharacterOfTooManyCodePoints) {
    const std::string acute = "\u0301";  // two bytes, combines with what precedes it
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character, 18 bytes
    struct Case {
        std::string text;
        std::size_t characters;
        std::size_t bytes;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"abcdef", 3, 100, "abc"},
        {"abcdef", 10, 4, "abcd"},
        {family + family, 10, 20, family},
        {family + "x", 10, 17, ""},
        {"e" + acute + "x", 1, 100, "e" + acute},
        {"e" + acute + "x", 10, 2, ""},  // a character that does not fit is left out whole
        {"a" + repeated(acute, 31) + "b", 10, 1000, "a" + repeated(acute, 31) + "b"},
        {"a" + repeated(acute, 4'000'000) + "b", 10, 1'000'000, "a" + repeated(acute, 31)},
        {"ok " + repeated(acute, 100), 10, 1000, "ok " + repeated(acute, 31)},
        {"bad \xFF", 10, 100, "bad \uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(characterPrefix(c.text, c.characters, c.bytes), c.prefix) << c.text.substr(0, 40);
    }
}

}  // namespace
}  // namespace fernlatch::platform
