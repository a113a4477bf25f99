#include <gtest/gtest.h>

#include <optional>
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
        {repeated("\x80", 1000), 10, 10, repeated("\uFFFD", 3)},  // ill-formed through and through
        // Long texts beyond ASCII, cut inside a code point and inside a cluster.
        {repeated("\u00e4", 100'000), 2000, 1001, repeated("\u00e4", 500)},
        {repeated("u\u0308", 100'000), 2000, std::string::npos, repeated("u\u0308", 2000)},
        {repeated("u\u0308", 100'000), 2000, 3001, repeated("u\u0308", 1000)},
        {repeated("\U0001F1E9\U0001F1EA", 1000) + "\xFF", 999, 8000, repeated("\U0001F1E9\U0001F1EA", 999)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(characterPrefix(c.text, c.characters, c.bytes), c.prefix) << c.text.substr(0, 40);
    }
}

// The count is of the clusters characterPrefix keeps: the prefix of that many characters is the whole
// text, one fewer is not, unless a character runs past maxCharacterCodePoints or a byte is ill-formed.
TEST(UnicodeText, CharactersAreCountedAsThePrefixCountsThem) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    struct Case {
        std::string text;
        std::size_t characters;
        bool prefixable;
    };
    const std::vector<Case> cases = {
        {"", 0, false},
        {"abc", 3, true},
        {decomposed, 4, true},
        {family + family, 2, true},
        {"\U0001F1E9\U0001F1EA\U0001F1E9", 2, true},  // a flag and half of one
        {"line\r\nnext", 9, true},
        {repeated("\u00fc", 100'000), 100'000, true},
        {repeated("u\u0308", 100'000), 100'000, true},
        {"a" + repeated("\u0301", 100) + "b", 2, false},  // an overlong character is still one
        {"bad \xFF\xFF", 6, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(characterCount(c.text), c.characters) << c.text.substr(0, 40);
        if (!c.prefixable) continue;
        EXPECT_EQ(characterPrefix(c.text, c.characters, std::string::npos), c.text) << c.text.substr(0, 40);
        EXPECT_LT(characterPrefix(c.text, c.characters - 1, std::string::npos).size(), c.text.size())
            << c.text.substr(0, 40);
    }
}

// Latin letters are counted without a break iterator: each is a character of its own only where what
// follows cannot join it, which the cases at the edges of that kind of letter show.
TEST(UnicodeText, LettersUpToU02FFAreCharactersOfTheirOwnOnlyWhereNothingJoinsThem) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t characters;
    };
    const std::vector<Case> cases = {
        {"ASCII, then a combining mark", "ab\u0301c", 3},
        {"a Latin letter, then a combining mark", "\u00e9\u0301x", 2},
        {"the last of the kind, then the first mark", "\u02ff\u0300\u02ff", 2},
        {"a joiner", "a\u200d", 1},
        {"a spacing mark", "a\u0903b", 2},
        {"a variation selector", "a\ufe0fb", 2},
        {"a skin tone", "x\U0001F3FDy", 2},
        {"a prepended sign", "\u0600ab", 2},
        {"a soft hyphen, a control", "a\u00adb", 3},
        {"a line feed after a carriage return", "a\r\nb", 3},
        {"a C1 control", "a\u0085b", 3},
        {"a non-breaking space", "a\u00a0\u0301b", 3},
        {"letters of many scripts", "Gr\u00fc\u00dfe, \u4f60\u597d, \uD55C\uAE00", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(characterCount(c.text), c.characters);
        EXPECT_EQ(characterPrefix(c.text, c.characters, std::string::npos), c.text);
        EXPECT_LT(characterPrefix(c.text, c.characters - 1, std::string::npos).size(), c.text.size());
    }
    EXPECT_EQ(characterPrefix("ab\u0301c", 2, std::string::npos), "ab\u0301");
    EXPECT_EQ(characterPrefix("ab\u0301c", 1, std::string::npos), "a");
}

TEST(UnicodeText, TheCanonicalFormIsTheCompositionAndNoneForIllFormedText) {
    const std::string longComposed = repeated("Gr\u00fc\u00dfe aus K\u00f6ln. ", 10'000);
    const std::string longDecomposed = repeated("Gru\u0308\u00dfe aus Ko\u0308ln. ", 10'000);
    struct Case {
        std::string text;
        std::optional<std::string> form;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"plain", "plain"},
        {precomposed, precomposed},
        {decomposed, precomposed},
        {"s\u0307\u0323", "\u1e69"},
        {"20 \u212A", "20 K"},  // the Kelvin sign
        {longComposed, longComposed},
        {longDecomposed, longComposed},
        {"a\xff", std::nullopt},
        {"\xC0\xAF", std::nullopt},      // an overlong "/"
        {"\xED\xA0\x80", std::nullopt},  // a surrogate
        {longComposed + "\xE2\x82", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(canonicalForm(c.text), c.form) << c.text.substr(0, 40);
}

}  // namespace
}  // namespace fernlatch::platform
