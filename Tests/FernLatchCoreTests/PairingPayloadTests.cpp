/*
 * Checks how pairing payloads are minted, encoded to JSON, decoded and refused, and how four-digit
 * pair codes are drawn and hashed. Random bytes reach PairingPayload::mint, generatePairingSecret
 * and PairCode::generate through a RandomFill callable. The helpers here can script those bytes,
 * pin them to one value, or fail with a chosen status. A fixed payload built from an all-ones key
 * and constant secret bytes gives one exact JSON text. Each decode case starts from that text with
 * one member removed or changed.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <deque>
#include <string>
#include <vector>

#include "FernLatchCore/PairingPayload.h"
#include "Platform/Base64.h"
#include "Support/Throws.h"

namespace fernlatch {
namespace {

using testing::expectError;
using testing::thrownBy;

// A random source that hands out scripted bytes in order and counts how often it was asked.
struct ScriptedRandom {
    // Consumed from the front, so a test lists bytes in the order the code under test asks for
    // them.
    std::deque<std::uint8_t> bytes;
    int calls = 0;

    // The returned callable captures this, so the ScriptedRandom must outlive every use of it.
    RandomFill fill() {
        return [this](std::span<std::uint8_t> out) {
            ++calls;
            // Running short throws rather than reusing bytes, so code that draws more often than
            // scripted fails the test loudly.
            if (bytes.size() < out.size()) throw std::logic_error("the script ran out of random bytes");
            for (auto& byte : out) {
                byte = bytes.front();
                bytes.pop_front();
            }
            // Zero is the success status; failingRandom shows any other value being reported.
            return 0;
        };
    }
};

RandomFill failingRandom(int status) {
    // Leaves the buffer untouched and returns status, which the error message quotes: 7 gives
    // "SecRandomCopyBytes failed (7)".
    return [status](std::span<std::uint8_t>) { return status; };
}

RandomFill constantRandom(std::uint8_t value) {
    return [value](std::span<std::uint8_t> out) {
        std::fill(out.begin(), out.end(), value);
        return 0;
    };
}

// Only the IP, subnet, MAC and host name of this device appear in the minted JSON below.
const DeviceInfo device{"eth0", "192.168.1.23", "192.168.1.0/24", "3c:22:fb:0a:11:5e", "desk"};

// All-ones key and secret bytes 0xfb: both Base64 texts contain "/", which must stay bare.
PairingPayload fixedPayload() {
    const auto key = platform::X25519PublicKey::fromRaw(Bytes(32, 0xff));
    return PairingPayload::mint(key, device, 47819, constantRandom(0xfb));
}

TEST(PairingPayloadTests, MintedPayloadIsExactlyTheCompactSortedDocument) {
    const PairingPayload payload = fixedPayload();
    // Pins the exact encoding: no whitespace, keys in sorted order, integers bare, and "/" left
    // unescaped in both Base64 values.
    EXPECT_EQ(payload.jsonString(),
              R"({"pairing_secret":"+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/v7+/s=","peer_hostname":"desk",)"
              R"("peer_ip":"192.168.1.23","peer_mac":"3c:22:fb:0a:11:5e","peer_port":47819,)"
              R"("peer_pubkey":"//////////////////////////////////////////8=","peer_subnet":"192.168.1.0/24",)"
              R"("version":1})");
    // jsonData must be exactly the bytes of jsonString, not a separately formatted document.
    EXPECT_EQ(payload.jsonData(), toBytes(payload.jsonString()));
}

TEST(PairingPayloadTests, DecodingTheJsonGivesBackTheSamePayload) {
    PairingPayload payload = fixedPayload();
    EXPECT_EQ(PairingPayload::decode(payload.jsonData()), payload);

    // Quotes, backslashes, control characters and non-ASCII text survive the standard escapes.
    payload.peer_hostname =
        "Ann's \"desk\" \\ tab\there \x01 K\xc3\xbc"
        "che \xe2\x80\x94 \xf0\x9f\x98\x80";
    const std::string json = payload.jsonString();
    EXPECT_NE(json.find(R"(\"desk\" \\ tab\there \u0001)"), std::string::npos) << json;
    EXPECT_EQ(PairingPayload::decode(payload.jsonData()), payload);
}

TEST(PairingPayloadTests, MintedSecretsAreFreshAndKeysAreFullLength) {
    const auto key = platform::X25519PrivateKey::generate().publicKey();
    const auto first = PairingPayload::mint(key, device, 47819);
    const auto second = PairingPayload::mint(key, device, 47819);

    // With the default random source, two mints of the same key and device must still differ in
    // their secret.
    EXPECT_NE(first.pairing_secret, second.pairing_secret);
    for (const auto& payload : {first, second}) {
        // 44 characters is the padded Base64 length of 32 bytes: ceil(32 / 3) = 11 groups of 4.
        EXPECT_EQ(payload.peer_pubkey.size(), 44u);
        // value_or turns a secret that is not valid Base64 into size 0, so that failure shows as a
        // size mismatch.
        EXPECT_EQ(platform::base64Decode(payload.pairing_secret).value_or(Bytes{}).size(), 32u);
    }
}

TEST(PairingPayloadTests, FailingRandomSourceMakesNoPayload) {
    const auto key = platform::X25519PublicKey::fromRaw(Bytes(32, 1));
    // The status, negative sign included, appears in the message unchanged.
    expectError<PairingError>([&] { PairingPayload::mint(key, device, 47819, failingRandom(-25291)); },
                              PairingErrorCase::randomBytesFailed, "SecRandomCopyBytes failed (-25291)");
    expectError<PairingError>([&] { PairingPayload::generatePairingSecret(16, failingRandom(7)); },
                              PairingErrorCase::randomBytesFailed, "SecRandomCopyBytes failed (7)");
    EXPECT_EQ(PairingPayload::generatePairingSecret(16).size(), 16u);
}

TEST(PairingPayloadTests, TextThatIsNotUtf8CannotBeEncoded) {
    PairingPayload payload = fixedPayload();
    payload.peer_hostname = "desk\xff";
    // A 0xff byte can never occur in UTF-8, so encoding must fail; only the prefix is fixed
    // because the JSON library's own wording follows it.
    const auto error = thrownBy<PairingError>([&] { payload.jsonData(); });
    EXPECT_EQ(error.errorCase(), PairingErrorCase::encodingFailed);
    EXPECT_TRUE(std::string(error.what()).starts_with("JSON encode failed: ")) << error.what();
}

struct DecodeCase {
    const char* name;
    std::string json;
    std::string expectedText;  // a prefix when it ends with ": "
};

nlohmann::json completeObject() {
    return nlohmann::json::parse(fixedPayload().jsonString());
}

std::string withoutMember(const char* key) {
    auto object = completeObject();
    object.erase(key);
    return object.dump();
}

// object[key] adds the member or replaces its value, so one helper both changes types and adds
// keys.
std::string withMember(const char* key, const nlohmann::json& value) {
    auto object = completeObject();
    object[key] = value;
    return object.dump();
}

// A number too large for a double, which the parser itself refuses.
std::string withOverflowingVersion() {
    // A json value cannot hold 1e999, so the text is edited after dumping: version is set to 0 so
    // the compact output contains exactly "version":0, 11 characters, which are swapped for the
    // overflowing literal.
    std::string json = withMember("version", 0);
    return json.replace(json.find("\"version\":0"), 11, "\"version\":1e999");
}

class PairingPayloadDecodeTests : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PairingPayloadDecodeTests, RefusesWhatIsNotAPayload) {
    const auto& row = GetParam();
    const auto error = thrownBy<PairingError>([&] { PairingPayload::decode(asBytes(row.json)); });
    EXPECT_EQ(error.errorCase(), PairingErrorCase::decodingFailed);
    // Rows ending in ": " fix only the prefix, because the parser's message for malformed text
    // follows it.
    if (row.expectedText.ends_with(": ")) {
        EXPECT_TRUE(std::string(error.what()).starts_with(row.expectedText)) << error.what();
    } else {
        EXPECT_EQ(error.what(), row.expectedText);
    }
}

// Both the text "47819" and 47819.5 are refused as a port; Truncated drops the opening brace. The
// last argument names each instantiation after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, PairingPayloadDecodeTests,
    ::testing::Values(DecodeCase{"NoSecret", withoutMember("pairing_secret"),
                                 R"(JSON decode failed: key "pairing_secret" missing)"},
                      DecodeCase{"NoVersion", withoutMember("version"), R"(JSON decode failed: key "version" missing)"},
                      DecodeCase{"PortAsText", withMember("peer_port", "47819"),
                                 R"(JSON decode failed: key "peer_port" is not a signed 64-bit integer)"},
                      DecodeCase{"FractionalPort", withMember("peer_port", 47819.5),
                                 R"(JSON decode failed: key "peer_port" is not a signed 64-bit integer)"},
                      DecodeCase{"KeyAsNumber", withMember("peer_pubkey", 1),
                                 R"(JSON decode failed: key "peer_pubkey" is not a string)"},
                      DecodeCase{"HostNameNull", withMember("peer_hostname", nullptr),
                                 R"(JSON decode failed: key "peer_hostname" is not a string)"},
                      DecodeCase{"Array", "[" + completeObject().dump() + "]",
                                 "JSON decode failed: top-level value is not an object"},
                      DecodeCase{"Truncated", completeObject().dump().substr(1), "JSON decode failed: "},
                      DecodeCase{"OverflowingVersion", withOverflowingVersion(), "JSON decode failed: "},
                      DecodeCase{"Empty", "", "JSON decode failed: "}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(PairingPayloadTests, ExtraKeysAndOtherVersionsAreAccepted) {
    // Decode rejects neither unknown members nor another version, and keeps the version it read,
    // so expected must carry 7 too.
    auto object = completeObject();
    object["version"] = 7;
    object["zz_extra"] = {{"nested", {1, 2}}};
    const std::string json = object.dump();
    PairingPayload expected = fixedPayload();
    expected.version = 7;
    EXPECT_EQ(PairingPayload::decode(asBytes(json)), expected);
}

struct CodeDraw {
    std::vector<std::uint8_t> bytes;  // what the source hands out, two bytes a draw
    std::string code;
};

TEST(PairCodeTests, DrawsAtOrAbove60000AreRedrawnAndOthersKeepFourDigits) {
    // Each draw reads two bytes as a big-endian number, 0 to 65535; draws of 60000 or more are
    // redrawn and the code is the draw modulo 10000. 60000 is the largest multiple of 10000 not
    // above 65536, so every code has exactly six kept draws. Example: 0xffff = 65535 and 0xea60 =
    // 60000 are redrawn, then 0x1234 = 4660 gives "4660".
    const CodeDraw draws[] = {
        {{0x00, 0x00}, "0000"},
        {{0x00, 0x07}, "0007"},
        {{0x03, 0xe7}, "0999"},
        {{0x27, 0x10}, "0000"},                          // 10000
        {{0xea, 0x5f}, "9999"},                          // 59999, the largest draw kept
        {{0xea, 0x60, 0x00, 0x2a}, "0042"},              // 60000 is redrawn
        {{0xff, 0xff, 0xea, 0x60, 0x12, 0x34}, "4660"},  // as is everything above it
    };
    for (const auto& draw : draws) {
        ScriptedRandom random{{draw.bytes.begin(), draw.bytes.end()}};
        EXPECT_EQ(PairCode::generate(random.fill()), draw.code);
        // One fill call per two-byte draw, so a redraw raises calls to 2 or 3.
        EXPECT_EQ(random.calls, static_cast<int>(draw.bytes.size() / 2)) << draw.code;
        // Nothing left over shows generate stops as soon as a draw is kept.
        EXPECT_TRUE(random.bytes.empty()) << draw.code;
    }
}

TEST(PairCodeTests, GeneratedCodesAreFourDigitsAndFailuresAreReported) {
    for (int i = 0; i < 50; ++i) {
        const std::string code = PairCode::generate();
        ASSERT_EQ(code.size(), 4u);
        // The lambda takes unsigned char because std::isdigit is undefined for negative char
        // values other than EOF.
        EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isdigit(c); })) << code;
    }
    expectError<PairingError>([] { PairCode::generate(failingRandom(3)); }, PairingErrorCase::randomBytesFailed,
                              "SecRandomCopyBytes failed (3)");
}

TEST(PairCodeTests, HashBindsTheCodeToTheKeyText) {
    const std::string key = "//////////////////////////////////////////8=";
    const std::string hash = PairCode::hash("0427", key);
    EXPECT_EQ(hash, "bf90707d5de617b0");  // SHA-256("fernlatch-pair:0427:" + key), first 8 bytes
    EXPECT_EQ(PairCode::hash("0427", key), hash);
    // Changing one code digit, or only the first character of the key text, must change the hash.
    EXPECT_NE(PairCode::hash("0428", key), hash);
    EXPECT_NE(PairCode::hash("0427", "+" + key.substr(1)), hash);
    EXPECT_EQ(PairCode::serviceType, "_fernlatch-pair._tcp.");
}

}  // namespace
}  // namespace fernlatch
