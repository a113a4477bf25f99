#include "Platform/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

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

// Whether `text` is well-formed UTF-8, told without a copy of it.
bool isWellFormed(std::string_view text) {
    const auto* units = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t index = 0; index < length;) {
        if (U8_IS_SINGLE(units[index])) {
            ++index;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(units, index, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::optional<icu::UnicodeString> wellFormed(std::string_view text) {
    if (!isWellFormed(text)) return std::nullopt;
    return fromUtf8(text);
}

std::unique_ptr<icu::BreakIterator> characterBreaks(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    check(status, "character break iterator unavailable");
    characters->setText(text);
    return characters;
}

// The first `bytes` bytes of `text`, less the start of a code point they cut off.
std::string_view startOf(std::string_view text, std::size_t bytes) {
    if (bytes >= text.size()) return text;
    for (int back = 0; back < U8_MAX_LENGTH - 1 && bytes > 0 && U8_IS_TRAIL(static_cast<uint8_t>(text[bytes])); ++back)
        --bytes;
    return text.substr(0, bytes);
}

// startOf(text, bytes) with each ill-formed part replaced by U+FFFD; empty when nothing needed replacing,
// which is by far the usual case, so that the text is not copied.
std::string wellFormedStart(std::string_view text, std::size_t bytes) {
    const std::string_view start = startOf(text, bytes);
    return isWellFormed(start) ? std::string() : utf8Lossy(start);
}

// Whether the code point at `at` of the well-formed `text` is a character by itself whatever precedes it,
// and how many bytes it takes: printable ASCII and the letters and signs up to U+02FF but the soft hyphen
// have no grapheme cluster rule of their own (Unicode's Other), so the cluster it starts ends before the
// next code point of this kind.
std::size_t plainCodePoint(std::string_view text, std::size_t at) {
    const auto lead = static_cast<uint8_t>(text[at]);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    if (lead < 0xC2 || lead > 0xCB || at + 1 >= text.size()) return 0;  // two bytes up to U+02FF
    const UChar32 c = ((lead & 0x1F) << 6) | (static_cast<uint8_t>(text[at + 1]) & 0x3F);
    return c >= 0xA0 && c != 0xAD ? 2 : 0;
}

// Calls `each(start, end)` with the byte offsets of each grapheme cluster of the well-formed `text` in turn,
// while it returns true. The clusters are found in the UTF-8 itself, with no copy of the text: a plain code
// point followed by another (or the end) is a cluster of its own, which needs no break iterator, so a text
// in the Latin letters costs a glance at each byte; the iterator finds every other cluster, starting at
// the boundary before it, which is where every rule starts afresh.
template <typename Each>
void forEachCharacter(std::string_view text, Each each) {
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUTextPointer utf8;
    std::unique_ptr<icu::BreakIterator> characters;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t plain = plainCodePoint(text, start);
        std::size_t end = start + plain;
        if (plain == 0 || (end < text.size() && plainCodePoint(text, end) == 0)) {
            if (characters == nullptr) {
                utf8.adoptInstead(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
                check(status, "UTF-8 text unavailable");
                characters.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
                check(status, "character break iterator unavailable");
                characters->setText(utf8.getAlias(), status);
                check(status, "character break iterator unavailable");
            }
            end = static_cast<std::size_t>(characters->following(static_cast<int32_t>(start)));
        }
        if (!each(start, end)) return;
        start = end;
    }
}

// The offset in the well-formed `text` after at most `codePoints` code points from `start`, at most `end`.
std::size_t afterCodePoints(std::string_view text, std::size_t start, std::size_t end, std::size_t codePoints) {
    if (end - start <= codePoints) return end;  // a code point takes a byte at least
    std::size_t counted = 0;
    for (std::size_t index = start; index < end; ++index) {
        if (U8_IS_TRAIL(static_cast<uint8_t>(text[index]))) continue;
        if (counted++ == codePoints) return index;
    }
    return end;
}

const icu::Normalizer2& nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    check(status, "NFC normaliser unavailable");
    return *normalizer;
}

icu::UnicodeString nfc(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = nfcNormalizer().normalize(text, status);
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
    if (!isWellFormed(text)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::string normalized;
    normalized.reserve(text.size());
    icu::StringByteSink<std::string> sink(&normalized);
    nfcNormalizer().normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                                  status);
    check(status, "NFC normalisation failed");
    return normalized;
}

bool isCanonicalForm(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const bool normalized =
        nfcNormalizer().isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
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
    const std::string repaired = wellFormedStart(text, enough);
    const std::string_view whole = repaired.empty() ? startOf(text, enough) : repaired;
    std::size_t count = 0;
    std::size_t length = 0;
    forEachCharacter(whole, [&](std::size_t start, std::size_t end) {
        if (count == maxCharacters) return false;
        const std::size_t cut = afterCodePoints(whole, start, end, maxCharacterCodePoints);
        if (cut > maxBytes) return false;
        length = cut;
        ++count;
        return cut == end;
    });
    return std::string(whole.substr(0, length));
}

std::size_t characterCount(std::string_view text) {
    const std::string repaired = wellFormedStart(text, text.size());
    std::size_t count = 0;
    forEachCharacter(repaired.empty() ? text : repaired, [&count](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

}  // namespace fernlatch::platform
