// Reading the update feed: what a well-formed feed gives, the first fault of a malformed one, and which
// version is offered.
#include <gtest/gtest.h>

#include "OstrelUpdates/UpdateFeed.h"
#include "Support/Throws.h"
#include "UpdateTestSupport.h"

namespace ostrel::updates {
namespace {

using fernlatch::asBytes;
using nlohmann::json;

// This is 64 bytes of value 7 in Base64, the one signature length the parser accepts.
const std::string signature64 = fernlatch::platform::base64Encode(fernlatch::Bytes(64, 7));

// Each entry gets a URL naming its version, a size of 1000 and the valid signature.
json entry(const std::string& version) {
    return testing::feedEntry(version, "https://updates.example/fernlatch-" + version + ".tar.gz", 1000, signature64);
}

std::vector<FeedEntry> parse(const std::string& text) {
    return parseFeed(asBytes(text));
}

TEST(UpdateFeed, ReadsEveryEntryWithItsNotesSizeAndSignature) {
    // The second entry is written by hand with no notes, a size given as the double 1.0e3 and an
    // extra "channel" member. It is expected to parse, with empty notes and a size of 1000.
    const auto entries = parse(testing::feedOf(
        {testing::feedEntry("2.1", "https://updates.example/a.tar.gz", 5242880, signature64, {"One.", "Two."}),
         json{{"version", "2.0"},
              {"url", "https://updates.example/b.tar.gz"},
              {"size", 1.0e3},
              {"signature", signature64},
              {"channel", "stable"}}}));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].version, "2.1");
    EXPECT_EQ(entries[0].notes, (QStringList{"One.", "Two."}));
    EXPECT_EQ(entries[0].url, "https://updates.example/a.tar.gz");
    EXPECT_EQ(entries[0].size, 5242880u);
    EXPECT_EQ(entries[0].signature, fernlatch::Bytes(64, 7));
    EXPECT_TRUE(entries[1].notes.isEmpty());
    EXPECT_EQ(entries[1].size, 1000u);
}

TEST(UpdateFeed, NamesTheFirstFaultOfAMalformedFeed) {
    // A null value deletes the member and any other value replaces it. The altered entry comes
    // second, so every message names entry 1, which shows that entry 0 passed.
    const auto withMember = [](const std::string& name, json value) {
        json changed = entry("2.1");
        if (value.is_null()) {
            changed.erase(name);
        } else {
            changed[name] = std::move(value);
        }
        return testing::feedOf({entry("2.0"), changed});
    };
    struct Case {
        std::string feed;
        std::string text;
    };
    // A top-level array and a "versions" object both give the same message. Versions with a slash,
    // a leading dot or 65 characters are refused. A size of zero, a fraction, or one byte over
    // 2^30 is refused, as are a signature that is not Base64 and a Base64 signature of only 63
    // bytes.
    const Case cases[] = {
        {"{\"versions\": [", "update feed: not JSON"},
        {"[]", "update feed: no \"versions\" list"},
        {"{\"versions\": {}}", "update feed: no \"versions\" list"},
        {"{\"versions\": [1]}", "update feed: version entry 0: not an object"},
        {withMember("version", nullptr), "update feed: version entry 1: no text \"version\""},
        {withMember("version", "../../bin"), "update feed: version entry 1: unusable version \"../../bin\""},
        {withMember("version", ".hidden"), "update feed: version entry 1: unusable version \".hidden\""},
        {withMember("version", "2.1/x"), "update feed: version entry 1: unusable version \"2.1/x\""},
        {withMember("version", std::string(65, '1')),
         "update feed: version entry 1: unusable version \"" + std::string(65, '1') + "\""},
        {withMember("notes", "one line"), "update feed: version entry 1: \"notes\" is not a list"},
        {withMember("notes", json::array({1})), "update feed: version entry 1: a note is not text"},
        {withMember("url", 5), "update feed: version entry 1: no text \"url\""},
        {withMember("size", nullptr), "update feed: version entry 1: no usable \"size\""},
        {withMember("size", 0), "update feed: version entry 1: no usable \"size\""},
        {withMember("size", 10.5), "update feed: version entry 1: no usable \"size\""},
        {withMember("size", (std::uint64_t{1} << 30) + 1), "update feed: version entry 1: no usable \"size\""},
        {withMember("signature", "not base64"),
         "update feed: version entry 1: \"signature\" is not Base64 of 64 bytes"},
        {withMember("signature", fernlatch::platform::base64Encode(fernlatch::Bytes(63, 1))),
         "update feed: version entry 1: \"signature\" is not Base64 of 64 bytes"},
    };
    for (const Case& c : cases) {
        // Every case must raise UpdateError of the feed case with exactly this text.
        fernlatch::testing::expectError<UpdateError>([&] { parse(c.feed); }, UpdateErrorCase::feed, c.text);
    }
}

TEST(UpdateFeed, OffersTheNewestVersionAboveTheRunningOneUnlessSkipped) {
    // The entries are given out of order, and "2.10" must rank above "2.9", so versions compare by
    // number and not as text.
    const auto entries = parse(testing::feedOf({entry("1.9"), entry("2.10"), entry("2.9")}));
    EXPECT_EQ(newestOffer(entries, "2.0", std::nullopt)->version, "2.10");
    // Nothing is offered when the running version is already the newest or newer than all entries.
    EXPECT_EQ(newestOffer(entries, "2.10", std::nullopt), std::nullopt);
    EXPECT_EQ(newestOffer(entries, "3.0", std::nullopt), std::nullopt);
    // Skipping the newest version gives no offer at all, even though 2.9 is still above 2.0.
    // Skipping an older version leaves the newest on offer.
    EXPECT_EQ(newestOffer(entries, "2.0", QStringLiteral("2.10")), std::nullopt);
    EXPECT_EQ(newestOffer(entries, "2.0", QStringLiteral("2.9"))->version, "2.10");
    // An empty feed gives no offer.
    EXPECT_EQ(newestOffer({}, "2.0", std::nullopt), std::nullopt);
}

// The text the README tells a publisher to sign, byte for byte.
TEST(UpdateFeed, TheReleaseTextNamesTheVersionSizeAndDigestOnFourLines) {
    // The digest is the standard SHA-256 of "abc". The second check keeps the test helper that
    // signs releases in step with the parser's text.
    EXPECT_EQ(releaseText("2.1", 3, fernlatch::platform::Sha256::hash(asBytes("abc"))),
              "fernlatch update\nversion 2.1\nsize 3\n"
              "sha256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
    EXPECT_EQ(releaseText("2.1", 3, fernlatch::platform::Sha256::hash(asBytes("abc"))),
              testing::releaseText("2.1", asBytes("abc")));
}

}  // namespace
}  // namespace ostrel::updates
