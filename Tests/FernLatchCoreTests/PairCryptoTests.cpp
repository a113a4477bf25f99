/*
 * Tests for the pairing wire and crypto layer: how frames are length-prefixed and bounded, how the
 * introduction key is derived, how introductions are sealed and opened, how the four-digit
 * confirmation code is made, and how a decoded phone introduction fills in defaults. Cases mostly
 * compare against fixed bytes, hex or expected error texts. Helpers build inputs such as counting
 * byte runs, or JSON objects that already carry a valid phone key, so each case varies only what
 * it tests.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <numeric>
#include <string>

#include "FernLatchCore/PairCrypto.h"
#include "FernLatchCore/PairWire.h"
#include "Platform/Base64.h"
#include "Support/Throws.h"

namespace fernlatch {
namespace {

using testing::expectError;

// Exact text expected whenever opening sealed bytes fails authentication, whether from a wrong key
// or from any tampered byte.
const std::string authenticationFailure = "ChaChaPoly.open failed: ChaCha20-Poly1305 authentication failed";

// Builds `size` bytes holding 0, 1, 2, and so on. Because the element type is uint8_t the values
// wrap after 255, so a 65536-byte run repeats the 0..255 pattern 256 times.
Bytes countingBytes(std::size_t size) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

// MARK: - Pair frame

struct PrefixCase {
    // The four-byte big-endian prefix as hex, possibly followed by extra bytes.
    const char* hex;
    std::uint32_t length;
};

// Zero, an ordinary length and exactly the 65536-byte cap are all accepted, and bytes after the
// first four are ignored.
TEST(PairWireTests, LengthPrefixesUpToTheCapAreRead) {
    const PrefixCase cases[] = {
        {"00000000", 0},
        {"0000002a", 42},
        {"0000002affff", 42},  // bytes after the prefix are not its business
        {"00010000", 65536},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(PairWire::parseLengthPrefix(fromHex(row.hex)), row.length) << row.hex;
    }
}

// 65537 is one over the cap, ffffffff is the largest uint32, and three bytes cannot hold a prefix
// at all.
TEST(PairWireTests, LengthPrefixesOverTheCapOrCutShortAreRefused) {
    expectError<PairWireError>([] { PairWire::parseLengthPrefix(fromHex("00010001")); },
                               PairWireErrorCase::frameTooLarge, "pair frame size 65537 exceeds 65536");
    expectError<PairWireError>([] { PairWire::parseLengthPrefix(fromHex("ffffffff")); },
                               PairWireErrorCase::frameTooLarge, "pair frame size 4294967295 exceeds 65536");
    expectError<PairWireError>([] { PairWire::parseLengthPrefix(fromHex("000000")); }, PairWireErrorCase::frameTooShort,
                               "pair frame shorter than length prefix");
}

TEST(PairWireTests, FramesAreTheBigEndianLengthThenTheBody) {
    // An empty body encodes to the zero prefix alone.
    EXPECT_EQ(PairWire::encodeFrame({}), fromHex("00000000"));
    const Bytes largest = countingBytes(PairWire::maxFrameBytes);
    const Bytes frame = PairWire::encodeFrame(largest);
    // The 4-byte prefix plus the 65536-byte body gives 65540.
    ASSERT_EQ(frame.size(), 65540u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), fromHex("00010000"));
    EXPECT_EQ(Bytes(frame.begin() + 4, frame.end()), largest);
    // Encoding refuses an oversize body with the same error and message that parsing gives for an
    // oversize prefix.
    expectError<PairWireError>([] { PairWire::encodeFrame(Bytes(PairWire::maxFrameBytes + 1)); },
                               PairWireErrorCase::frameTooLarge, "pair frame size 65537 exceeds 65536");
}

// MARK: - Introduction key and sealing

class PairCryptoTests : public ::testing::Test {
protected:
    // Secret bytes 00..1f, shared by every case in this fixture.
    const Bytes secret = countingBytes(32);
    const PairCrypto::Key key = PairCrypto::deriveAEADKey(secret);
};

TEST_F(PairCryptoTests, IntroductionKeyIsHkdfOfTheSecretWithTheAeadInfo) {
    // HKDF-SHA-256(ikm = 00..1f, no salt, info = "fernlatch.pair.aead.v1"), computed independently.
    EXPECT_EQ(toHex(key), "355797c623bd86b9db20cc9e3b7adab142b36522354a306b17cd952079a96750");
}

// Sealing twice must give different bytes, and each copy opens only under the key it was sealed
// with.
TEST_F(PairCryptoTests, SealedIntroductionOpensUnderTheSameKeyOnly) {
    const Bytes plaintext = toBytes(R"({"peer_hostname":"Pixel"})");
    const Bytes first = PairCrypto::sealIntroduction(plaintext, key);
    const Bytes second = PairCrypto::sealIntroduction(plaintext, key);

    // Layout is a 12-byte nonce, then ciphertext the same length as the plaintext, then a 16-byte
    // tag.
    EXPECT_EQ(first.size(), 12 + plaintext.size() + 16);
    // The nonces of two seals of the same plaintext differ, so a fresh nonce is drawn for each
    // seal.
    EXPECT_NE(Bytes(first.begin(), first.begin() + 12), Bytes(second.begin(), second.begin() + 12));
    EXPECT_EQ(PairCrypto::openIntroduction(first, key), plaintext);
    EXPECT_EQ(PairCrypto::openIntroduction(second, key), plaintext);

    // A 31-byte secret derives a different key, so opening must fail authentication.
    const auto otherKey = PairCrypto::deriveAEADKey(countingBytes(31));
    expectError<PairCryptoError>([&] { PairCrypto::openIntroduction(first, otherKey); }, PairCryptoErrorCase::open,
                                 authenticationFailure);
}

TEST_F(PairCryptoTests, AnyFlippedBitOfNonceCiphertextOrTagIsRefused) {
    const Bytes sealed = PairCrypto::sealIntroduction(toBytes("hello"), key);
    // Walks every bit of the sealed bytes. For "hello" that is 12 + 5 + 16 = 33 bytes, so 264
    // cases. bit / 8 picks the byte and bit % 8 picks the bit inside it.
    for (std::size_t bit = 0; bit < sealed.size() * 8; ++bit) {
        Bytes tampered = sealed;
        tampered[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        expectError<PairCryptoError>([&] { PairCrypto::openIntroduction(tampered, key); }, PairCryptoErrorCase::open,
                                     authenticationFailure);
    }
}

TEST_F(PairCryptoTests, BodiesTooShortForNonceAndTagAreRefusedAndAnEmptyPlaintextFits) {
    const Bytes empty = PairCrypto::sealIntroduction({}, key);
    // An empty plaintext still seals to the 12-byte nonce plus the 16-byte tag, which is 28 bytes.
    ASSERT_EQ(empty.size(), 28u);
    EXPECT_EQ(PairCrypto::openIntroduction(empty, key), Bytes{});
    // Each size is below the 28-byte minimum, and each is refused as too short before any
    // authentication is tried.
    for (const std::size_t size : {0u, 16u, 27u}) {
        expectError<PairCryptoError>(
            [&] { PairCrypto::openIntroduction(Bytes(empty.begin(), empty.begin() + size), key); },
            PairCryptoErrorCase::ciphertextTooShort, "wire ciphertext < 16-byte tag");
    }
}

// MARK: - Confirmation code

TEST_F(PairCryptoTests, ConfirmationCodeCoversSecretKeysAndEveryIntroductionByte) {
    const Bytes desktop(32, 0x11);
    const Bytes phone(32, 0x22);
    // Expected values computed independently with HKDF-SHA-256 (info "fernlatch.pair.confirm.v1").
    EXPECT_EQ(PairCrypto::confirmationCode(secret, desktop, phone, toBytes(R"({"a":1})")), "7193");
    // A single trailing space changes the code, so every byte of the introduction feeds into it.
    EXPECT_EQ(PairCrypto::confirmationCode(secret, desktop, phone, toBytes(R"({"a":1} )")), "7023");
    // Swapping the desktop and phone keys changes the code, so their order matters.
    EXPECT_EQ(PairCrypto::confirmationCode(secret, phone, desktop, toBytes(R"({"a":1})")), "2589");
    EXPECT_EQ(PairCrypto::confirmationCode(secret, desktop, phone, toBytes(R"({"n":4})")), "0889");
}

// MARK: - Decoded introduction

const std::string phoneKeyText = platform::base64Encode(Bytes(32, 0x22));

// Builds an introduction from `members` and always adds a valid Base64 phone key, so decoding
// never fails on the key and only the other members vary.
Bytes introWith(const nlohmann::json& members) {
    nlohmann::json object = members;
    object["peer_pubkey"] = phoneKeyText;
    return toBytes(object.dump());
}

TEST(PhoneIntroductionTests, FullIntroductionIsReadAsSent) {
    // The JSON escape "\/" must decode to a plain slash. The unknown member "x" must be ignored.
    const Bytes plaintext =
        toBytes(R"({"peer_android":"14","peer_fcm_token":"tok\/en","peer_hostname":"Pixel","peer_ip":"192.168.1.40",)"
                R"("peer_port":47820,"peer_pubkey":")" +
                phoneKeyText + R"(","peer_subnet":"192.168.1.0/24","x":[]})");
    // 47819 is the fallback port. It goes unused here because peer_port is present.
    const auto intro = PhoneIntroduction::decode(plaintext, 47819);
    EXPECT_EQ(intro, (PhoneIntroduction{.peer_pubkey = phoneKeyText,
                                        .phoneKey = platform::X25519PublicKey::fromRaw(Bytes(32, 0x22)).raw(),
                                        .peer_hostname = "Pixel",
                                        .peer_ip = "192.168.1.40",
                                        .peer_port = 47820,
                                        .peer_subnet = "192.168.1.0/24",
                                        .peer_fcm_token = "tok/en",
                                        .peer_android = "14"}));
}

TEST(PhoneIntroductionTests, AConfirmedIntroductionBecomesThePhonesPeerRecord) {
    const Bytes plaintext =
        toBytes(R"({"peer_android":"14","peer_fcm_token":"token","peer_hostname":"Pixel","peer_ip":"192.168.1.40",)"
                R"("peer_port":47820,"peer_pubkey":")" +
                phoneKeyText + R"(","peer_subnet":"192.168.1.0/24"})");
    const auto desktopKey = platform::X25519PrivateKey::generate().publicKey();
    // 1'700'000'000'123'999 microseconds becomes 1'700'000'000'123 milliseconds: the trailing 999
    // µs are dropped, not rounded up.
    const auto pairedAt = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'123'999));
    EXPECT_EQ(PhoneIntroduction::decode(plaintext, 47819).peerRecord(desktopKey, pairedAt),
              (PeerRecord{.peer_pubkey = phoneKeyText,
                          .peer_ip = "192.168.1.40",
                          .peer_port = 47820,
                          .peer_subnet = "192.168.1.0/24",
                          .peer_hostname = "Pixel",
                          .peer_mac = "",
                          .paired_at_epoch_ms = 1'700'000'000'123,
                          .self_pubkey = platform::base64Encode(desktopKey.raw()),
                          .peer_fcm_token = "token",
                          .peer_android = "14"}));
}

TEST(PhoneIntroductionTests, MissingOrMistypedMembersTakeTheirDefaults) {
    const auto bare = PhoneIntroduction::decode(introWith(nlohmann::json::object()), 47819);
    // Missing hostname, IP and subnet fall back to an em dash. The port falls back to the second
    // argument of decode. The token and Android version fall back to empty strings.
    EXPECT_EQ(bare.peer_hostname, "\u2014");
    EXPECT_EQ(bare.peer_ip, "\u2014");
    EXPECT_EQ(bare.peer_subnet, "\u2014");
    EXPECT_EQ(bare.peer_port, 47819);
    EXPECT_EQ(bare.peer_fcm_token, "");
    EXPECT_EQ(bare.peer_android, "");

    // A number where a string is expected, a string where a number is expected, and null are each
    // treated as missing.
    const auto mistyped = PhoneIntroduction::decode(
        introWith({{"peer_hostname", 5}, {"peer_port", "47820"}, {"peer_android", nullptr}}), 47819);
    EXPECT_EQ(mistyped.peer_hostname, "\u2014");
    EXPECT_EQ(mistyped.peer_port, 47819);
    EXPECT_EQ(mistyped.peer_android, "");

    // A fractional port is truncated, so 47820.9 becomes 47820. A value far outside the port
    // range, such as 1e30, falls back to the given default of 1.
    EXPECT_EQ(PhoneIntroduction::decode(introWith({{"peer_port", 47820.9}}), 1).peer_port, 47820);
    EXPECT_EQ(PhoneIntroduction::decode(introWith({{"peer_port", 1e30}}), 1).peer_port, 1);
}

TEST(PhoneIntroductionTests, IntroductionWithoutAUsableKeyIsRefused) {
    const std::string noKey = R"(intro decode: "peer_pubkey" is not Base64 of a 32-byte public key)";
    // Missing key, a non-object, a non-string key, text that is not Base64, and Base64 of 31 or 33
    // bytes all give the same error.
    const std::string cases[] = {
        R"({"peer_hostname":"Pixel"})",
        R"(["peer_pubkey"])",  // not an object: read as an empty one
        R"({"peer_pubkey":42})",
        R"({"peer_pubkey":"not base64"})",
        R"({"peer_pubkey":")" + platform::base64Encode(Bytes(31, 1)) + R"("})",
        R"({"peer_pubkey":")" + platform::base64Encode(Bytes(33, 1)) + R"("})",
    };
    for (const auto& plaintext : cases) {
        expectError<PairCryptoError>([&] { PhoneIntroduction::decode(asBytes(plaintext), 47819); },
                                     PairCryptoErrorCase::introDecode, noKey);
    }
    // Malformed JSON is also reported as introDecode, but its message carries the JSON parser's
    // own exception text after the "intro decode: " prefix.
    const auto error = testing::thrownBy<PairCryptoError>([] { PhoneIntroduction::decode(asBytes("{"), 47819); });
    EXPECT_EQ(error.errorCase(), PairCryptoErrorCase::introDecode);
    EXPECT_TRUE(std::string(error.what()).starts_with("intro decode: [json.exception.parse_error")) << error.what();
}

}  // namespace
}  // namespace fernlatch
