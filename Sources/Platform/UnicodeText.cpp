#include "Platform/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

namespace fernlatch::platform {

namespace {

void check(UErrorCode status, const char* what) {
    // Only resource or memory failures reach here; the inputs are already well-formed.
    if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

// ICU substitutes U+FFFD for each maximal ill-formed subpart.
icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// A round trip tells well-formed input from input that ICU silently repaired.
std::optional<icu::UnicodeString> wellFormed(std::string_view text) {
    auto converted = fromUtf8(text);
    if (toUtf8(converted) != text) return std::nullopt;
    return converted;
}

std::unique_ptr<icu::BreakIterator> characterBreaks(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    check(status, "character break iterator unavailable");
    characters->setText(text);
    return characters;
}

icu::UnicodeString nfc(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    check(status, "NFC normaliser unavailable");
    icu::UnicodeString normalized = normalizer->normalize(text, status);
    check(status, "NFC normalisation failed");
    return normalized;
}

}  // namespace

std::string utf8Lossy(std::string_view bytes) {
    return toUtf8(fromUtf8(bytes));
}

std::string unicodeLowercased(std::string_view text) {
    auto converted = fromUtf8(text);
    converted.toLower(icu::Locale::getRoot());
    return toUtf8(converted);
}

std::optional<std::string> canonicalForm(std::string_view text) {
    auto converted = wellFormed(text);
    if (!converted) return std::nullopt;
    return toUtf8(nfc(*converted));
}

bool isCanonicalForm(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    check(status, "NFC normaliser unavailable");
    const bool normalized =
        normalizer->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    check(status, "NFC check failed");
    return normalized;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    auto first = wellFormed(a);
    auto second = wellFormed(b);
    return first && second && nfc(*first) == nfc(*second);
}

bool hasCanonicalPrefix(std::string_view text, std::string_view prefix) {
    if (prefix.empty()) return true;
    auto whole = wellFormed(text);
    auto start = wellFormed(prefix);
    if (!whole || !start) return text.starts_with(prefix);
    icu::UnicodeString normalizedWhole = nfc(*whole);
    icu::UnicodeString normalizedStart = nfc(*start);
    if (!normalizedWhole.startsWith(normalizedStart)) return false;
    return characterBreaks(normalizedWhole)->isBoundary(normalizedStart.length());
}

std::string visibleText(std::string_view text) {
    const auto invisible = [](UChar32 c) {
        const auto type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;  // Cf holds the direction marks
        return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
               !u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR);
    };
    const icu::UnicodeString whole = fromUtf8(text);
    icu::UnicodeString visible;
    UChar32 last = 0;  // the last character kept
    for (int32_t index = 0; index < whole.length(); index = whole.moveIndex32(index, 1)) {
        UChar32 c = whole.char32At(index);
        if (u_isUWhiteSpace(c)) {
            c = ' ';
        } else if (c == 0x200C || c == 0x200D ? last < 0x80 : invisible(c)) {
            continue;
        }
        visible.append(c);
        last = c;
    }
    return toUtf8(visible);
}

std::string characterPrefix(std::string_view text, std::size_t maxCharacters, std::size_t maxBytes) {
    // Only so much of the text can enter the prefix, and a cluster running past it by more than
    // maxCharacterCodePoints is cut anyway: the rest is never looked at, however long it is.
    constexpr std::size_t longestCharacter = maxCharacterCodePoints * 4;
    constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max() - longestCharacter - 4;
    const std::size_t byCharacters =
        maxCharacters < unbounded / longestCharacter ? maxCharacters * longestCharacter : unbounded;
    const std::size_t enough = std::min({maxBytes, byCharacters, unbounded}) + longestCharacter + 4;
    icu::UnicodeString whole = fromUtf8(text.substr(0, std::min(text.size(), enough)));
    auto characters = characterBreaks(whole);
    std::string prefix;
    int32_t start = characters->first();
    for (std::size_t count = 0; count < maxCharacters; ++count) {
        int32_t end = characters->next();
        if (end == icu::BreakIterator::DONE) break;
        const int32_t cut = whole.moveIndex32(start, static_cast<int32_t>(maxCharacterCodePoints));
        const bool overlong = cut < end;
        std::string character;
        whole.tempSubStringBetween(start, overlong ? cut : end).toUTF8String(character);
        if (prefix.size() + character.size() > maxBytes) break;
        prefix += character;
        if (overlong) break;
        start = end;
    }
    return prefix;
}

}  // namespace fernlatch::platform
