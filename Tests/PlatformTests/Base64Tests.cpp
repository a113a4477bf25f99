/*
 * Tests the Base64 codec against fixed vectors in the padded standard alphabet and the unpadded
 * URL-safe one. It round-trips every byte value at three lengths, so each size of final group
 * occurs. It also lists text the decoder must refuse with nullopt: wrong lengths, missing or
 * misplaced padding, foreign characters, whitespace and non-zero leftover bits.
 */
#include <gtest/gtest.h>

#include "Platform/Base64.h"

namespace fernlatch::platform {
namespace {

// One input with its expected text in each alphabet; only the standard text is decoded back.
struct Base64Vector {
    std::string bytes;
    std::string standard;
    std::string urlUnpadded;
};

// RFC 4648 section 10, plus bytes that use the two alphabets' last characters.
const Base64Vector vectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xfb", "+w==", "-w"},
    {"\xfb\xff", "+/8=", "-_8"},
    {"\xfb\xff\xbf", "+/+/", "-_-_"},
};

TEST(Base64Tests, EncodesAndDecodesTheStandardVectors) {
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.standard);
        EXPECT_EQ(base64Encode(asBytes(v.bytes)), v.standard);
        EXPECT_EQ(base64UrlEncodeUnpadded(asBytes(v.bytes)), v.urlUnpadded);
        // The URL-safe forms are not decoded here, since the decoder refuses URL-safe characters,
        // as the "-_8=" case below shows.
        EXPECT_EQ(base64Decode(v.standard), toBytes(v.bytes));
    }
}

TEST(Base64Tests, EveryByteValueRoundTrips) {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    // Lengths 256, 255 and 254 leave remainders 1, 0 and 2 after dividing by three, so the last
    // group holds one, three or two bytes and needs two, zero or one padding characters.
    for (std::size_t length : {all.size(), all.size() - 1, all.size() - 2}) {
        ByteView bytes(all.data(), length);
        EXPECT_EQ(base64Decode(base64Encode(bytes)), Bytes(bytes.begin(), bytes.end()));
    }
}

// Only canonical text is accepted. In "Zh==" the second character carries four bits past the
// single encoded byte, and they must be zero, as they are in "Zg==". Likewise "Zm9=" leaves
// non-zero bits after two bytes.
TEST(Base64Tests, DecoderRejectsAnythingButCanonicalText) {
    const struct {
        const char* why;
        std::string text;
    } rejected[] = {
        {"length 1", "Z"},
        {"length 3", "Zm9"},
        {"length 5", "Zm9vY"},
        {"missing padding", "Zg"},
        {"bad character", "Zm9*"},
        {"URL-safe character", "-_8="},
        {"NUL", std::string("Zm9\0", 4)},
        {"non-ASCII", "Zm9\xc3"},
        {"inner space", "Zm9 Zm9v"},
        {"trailing newline", "Zm9vZm9\n"},
        {"trailing spaces", "Zg==    "},
        {"leading tab", "\tZm9vZm9"},
        {"padding in the middle", "Zg==Zm9v"},
        {"padding inside a group", "Z=9v"},
        {"padding then data", "Zm=v"},
        {"three padding characters", "Z==="},
        {"only padding", "===="},
        {"non-zero bits after one byte", "Zh=="},
        {"non-zero bits after two bytes", "Zm9="},
    };
    for (const auto& r : rejected) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(base64Decode(r.text), std::nullopt);
    }
}

}  // namespace
}  // namespace fernlatch::platform
