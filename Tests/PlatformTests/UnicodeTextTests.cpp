#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace fernlatch::platform
