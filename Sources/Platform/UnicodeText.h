// Comparing texts the way people read them: texts that differ only in Unicode normalisation (a
// precomposed "é" against "e" + combining acute) are the same text, lower-casing follows Unicode's full
// mappings, and a prefix ends on a whole user-perceived character.
//
//     if (canonicallyEqual(unicodeLowercased(hostname), unicodeLowercased(selector))) ...
//     hasCanonicalPrefix("café-phone", "cafe\u0301")   // true
//     hasCanonicalPrefix("e\u0301", "e")               // false: "e" is only part of the first character
//     characterPrefix(hostname, 60, 252)                // at most 60 characters and 252 bytes
//     characterCount("e\u0301\U0001F1E9\U0001F1EA")         // 2
//
// Texts are UTF-8; where either side is not well-formed UTF-8, the comparison is byte for byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fernlatch::platform {

// The text with each ill-formed part of its UTF-8 (each maximal subpart) replaced by U+FFFD.
std::string utf8Lossy(std::string_view bytes);

// Unicode's full lower-case mapping without a language's special rules ("ÉMILE" → "émile",
// "İ" → "i̇"); ill-formed bytes become U+FFFD.
std::string unicodeLowercased(std::string_view text);

// True when the texts are canonically equivalent: equal after normalisation to NFC.
bool canonicallyEqual(std::string_view a, std::string_view b);

// The text in canonical composition (NFC), for comparing one text with many: two well-formed texts are
// canonically equal exactly when their canonical forms are equal byte for byte. nullopt when the text is
// not well-formed UTF-8 (such a text equals only itself).
std::optional<std::string> canonicalForm(std::string_view text);

// Whether `text` is its own canonical form, told without making it: a text that is cannot equal another
// canonical form unless byte for byte. Ill-formed bytes count as U+FFFD.
bool isCanonicalForm(std::string_view text);

// True when `text` begins with `prefix` up to canonical equivalence and the prefix ends on a grapheme
// cluster boundary of `text`. Every text begins with the empty prefix.
bool hasCanonicalPrefix(std::string_view text, std::string_view prefix);

// The text as a name may show it, on screen or on disk, so that no invisible character makes one name
// read as another ("invoice<U+202E>fdp.exe" showing as "invoiceexe.pdf", "pay<U+200B>pal" as "paypal"):
// control characters (Unicode Cc) other than white space, the marks that change the direction of text
// (U+061C, U+200E, U+200F, U+202A…U+202E, U+2066…U+2069) and every other character that is invisible by
// nature (format characters, Unicode Cf, such as U+200B and U+FEFF, and the other default-ignorable code
// points, such as the Hangul fillers) are dropped, and white space of any kind becomes a space. The
// letters, marks and symbols of every script stay, and so do the variation selectors, and the zero-width
// non-joiner and joiner (U+200C, U+200D) after a character beyond ASCII, which scripts and emoji join
// with. Ill-formed bytes become U+FFFD. Applying it twice changes nothing.
std::string visibleText(std::string_view text);

// The most code points one user-perceived character keeps in characterPrefix: no script needs more, and
// a letter followed by millions of combining marks must not pass a limit as "one character".
inline constexpr std::size_t maxCharacterCodePoints = 32;

// The longest prefix of `text` that ends on a grapheme cluster boundary and has at most `maxCharacters`
// clusters and `maxBytes` bytes of UTF-8; a cluster that does not fit is left out whole, and a cluster of
// more than maxCharacterCodePoints code points counts as its first maxCharacterCodePoints, the prefix
// ending there. Ill-formed bytes become U+FFFD first.
std::string characterPrefix(std::string_view text, std::size_t maxCharacters, std::size_t maxBytes);

// The user-perceived characters (grapheme clusters) of `text`, each counted once however many code points
// it has. Ill-formed bytes become U+FFFD first.
std::size_t characterCount(std::string_view text);

}  // namespace fernlatch::platform
