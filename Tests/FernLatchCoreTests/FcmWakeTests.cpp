/*
 * Unit tests for FcmWake's separate steps, with no network involved. One fixture writes text into
 * the key file under a temporary home and checks how ServiceAccount::load reads it, or which
 * malformed text it reports. Other tests call mintJwt, pkcs8DerFromPem and unwrapPkcs8 directly
 * with accounts built by accountWithKey. Keys are either the shared test RSA key or DER assembled
 * here with derElement and pemOf. The last test fixes the message text of each FcmWakeError
 * factory.
 */
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FernLatchCore/FcmWake.h"
#include "Platform/Base64.h"
#include "Platform/SecureFile.h"
#include "Support/TempHome.h"
#include "Support/Throws.h"
#include "SupportCore/LoopbackHttpServer.h"

namespace fernlatch {
namespace {

using testing::expectError;
using testing::TempHome;
using testing::TestRsaKey;
using FcmCase = FcmWakeErrorCase;

const std::string keyFileName = "firebase-service-account.json";

// A valid account that the malformed examples each alter in one key.
nlohmann::json validServiceAccount() {
    return {
        {"type", "service_account"},
        {"project_id", "fern-latch-test"},
        {"private_key_id", "0123456789abcdef"},
        {"private_key", TestRsaKey::shared().pkcs8Pem()},
        {"client_email", "waker@fern-latch-test.iam.example"},
        {"token_uri", "https://oauth2.example.com/token"},
    };
}

// Positional fields: project, key PEM, key id, email and token URI, matching validServiceAccount's
// values.
FcmWake::ServiceAccount accountWithKey(std::string pem) {
    return {"fern-latch-test", std::move(pem), "0123456789abcdef", "waker@fern-latch-test.iam.example",
            "https://oauth2.example.com/token"};
}

// One DER element, with the short or long length form its content needs.
Bytes derElement(std::uint8_t tag, ByteView content) {
    // Length forms: below 0x80 one byte; 0x80 to 0xff uses 0x81 plus one byte; from 0x100 it uses
    // 0x82 plus two bytes, e.g. 300 gives 82 01 2c.
    Bytes element{tag};
    const std::size_t size = content.size();
    if (size >= 0x100) {
        element.insert(element.end(), {0x82, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
    } else if (size >= 0x80) {
        element.insert(element.end(), {0x81, static_cast<std::uint8_t>(size)});
    } else {
        element.push_back(static_cast<std::uint8_t>(size));
    }
    append(element, content);
    return element;
}

// The whole base64 body goes on one line between the BEGIN and END labels.
std::string pemOf(const char* label, ByteView der) {
    return std::string("-----BEGIN ") + label + "-----\n" + platform::base64Encode(der) + "\n-----END " + label +
           "-----\n";
}

// ---- the key file

class ServiceAccountFileTest : public ::testing::Test {
protected:
    // The program's data home plus FernLatch, where defaultSettings looks for the key file.
    std::filesystem::path keyFile() const { return home.dataHome() / "FernLatch" / keyFileName; }

    void write(const std::string& text) { platform::SecureFile::writeAtomically(keyFile(), asBytes(text)); }

    TempHome home;
};

TEST_F(ServiceAccountFileTest, DefaultLocationIsBesideTheProgramsFiles) {
    const auto settings = FcmWake::defaultSettings();
    EXPECT_EQ(settings.serviceAccountPath, keyFile());
    EXPECT_EQ(settings.pushApiBase.rfind("https://", 0), 0u);
}

TEST_F(ServiceAccountFileTest, MissingFileNamesItsFullPath) {
    // The constructor itself loads the file, so a missing file throws before any wake is sent.
    expectError<FcmWakeError>([&] { FcmWake wake(FcmWake::defaultSettings()); }, FcmCase::serviceAccountMissing,
                              "service account JSON missing at " + keyFile().string());
}

TEST_F(ServiceAccountFileTest, UnreadableFileIsMalformed) {
    // A directory at the key path makes the read fail with the OS reason.
    std::filesystem::create_directories(keyFile());
    expectError<FcmWakeError>([&] { FcmWake::ServiceAccount::load(keyFile()); }, FcmCase::serviceAccountMalformed,
                              "service account JSON malformed: cannot read " + keyFile().string() + ": Is a directory");
}

TEST_F(ServiceAccountFileTest, ContentThatDoesNotDecodeIsMalformed) {
    struct Example {
        std::string name;
        std::function<nlohmann::json()> file;
        std::string reason;
    };
    const std::vector<Example> examples{
        {"no token_uri",
         [] {
             auto file = validServiceAccount();
             file.erase("token_uri");
             return file;
         },
         "[json.exception.out_of_range.403] key 'token_uri' not found"},
        {"project_id a number",
         [] {
             auto file = validServiceAccount();
             file["project_id"] = 4711;
             return file;
         },
         "[json.exception.type_error.302] type must be string, but is number"},
        {"not an object",
         [] {
             return nlohmann::json::array({1, 2});
         },
         "[json.exception.type_error.304] cannot use at() with array"},
        {"token_uri plain http to another host",
         [] {
             auto file = validServiceAccount();
             file["token_uri"] = "http://oauth2.example.com/token";
             return file;
         },
         "token_uri: refused URL \"http://oauth2.example.com/token\": only https, or http to 127.0.0.1 or ::1"},
        {"token_uri not a URL",
         [] {
             auto file = validServiceAccount();
             file["token_uri"] = "token endpoint";
             return file;
         },
         "token_uri: invalid URL \"token endpoint\": Bad scheme"},
    };
    for (const auto& example : examples) {
        SCOPED_TRACE(example.name);
        // Each example overwrites the key file before load.
        write(example.file().dump());
        expectError<FcmWakeError>([&] { FcmWake::ServiceAccount::load(keyFile()); }, FcmCase::serviceAccountMalformed,
                                  "service account JSON malformed: " + example.reason);
    }
}

TEST_F(ServiceAccountFileTest, TextThatIsNotJsonIsMalformed) {
    // Truncated JSON. Only the prefix is checked, since the parser's full message goes on past it.
    write("{\"project_id\": ");
    auto error = testing::thrownBy<FcmWakeError>([&] { FcmWake::ServiceAccount::load(keyFile()); });
    EXPECT_EQ(error.errorCase(), FcmCase::serviceAccountMalformed);
    EXPECT_EQ(std::string(error.what()).rfind("service account JSON malformed: [json.exception.parse_error.101]", 0),
              0u)
        << error.what();
}

TEST_F(ServiceAccountFileTest, ReadsTheFieldsAndIgnoresOtherKeys) {
    auto file = validServiceAccount();
    // An unknown key must not cause a refusal.
    file["universe_domain"] = "example.com";
    write(file.dump());
    const auto account = FcmWake::ServiceAccount::load(keyFile());
    EXPECT_EQ(account.project_id, "fern-latch-test");
    EXPECT_EQ(account.private_key, TestRsaKey::shared().pkcs8Pem());
    EXPECT_EQ(account.private_key_id, "0123456789abcdef");
    EXPECT_EQ(account.client_email, "waker@fern-latch-test.iam.example");
    EXPECT_EQ(account.token_uri, "https://oauth2.example.com/token");
}

// ---- the JWT

TEST(FcmJwtTest, HeaderAndClaimsAreExactAndTheSignatureVerifies) {
    const std::int64_t now = 1'765'000'000;
    const std::string jwt = FcmWake::mintJwt(accountWithKey(TestRsaKey::shared().pkcs8Pem()), now);

    const auto decoded = testing::DecodedJwt::decode(jwt);  // also refuses "=", "+" and "/" in the parts
    // Keys come out sorted and without spaces, so the header text is exact.
    EXPECT_EQ(decoded.header, R"({"alg":"RS256","kid":"0123456789abcdef","typ":"JWT"})");
    // The JSON writer escapes each slash in the URLs as \/.
    EXPECT_EQ(
        decoded.claims,
        R"({"aud":"https:\/\/oauth2.example.com\/token","exp":1765003600,"iat":1765000000,)"
        R"("iss":"waker@fern-latch-test.iam.example","scope":"https:\/\/www.googleapis.com\/auth\/firebase.messaging"})");
    const auto claims = nlohmann::json::parse(decoded.claims);
    EXPECT_TRUE(claims["iat"].is_number_integer());
    EXPECT_EQ(claims["exp"].get<std::int64_t>() - claims["iat"].get<std::int64_t>(), 3600);
    // An RS256 signature is as long as the modulus, so 256 bytes means a 2048-bit key.
    EXPECT_EQ(decoded.signature.size(), 256u);
    EXPECT_TRUE(decoded.signatureVerifies);
    // The signature covers the header and claims together, so the claims alone do not verify.
    EXPECT_FALSE(TestRsaKey::shared().verifies(asBytes(decoded.claims), decoded.signature));
}

// ---- the private key

TEST(FcmPrivateKeyTest, PemLinesMayEndInCarriageReturns) {
    std::string pem = TestRsaKey::shared().pkcs8Pem();
    std::string crlf;
    for (char c : pem) {
        // Turns each LF into CRLF.
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    EXPECT_EQ(FcmWake::pkcs8DerFromPem(crlf), FcmWake::pkcs8DerFromPem(pem));
    // Unwrapping yields the key's PKCS#1 DER.
    EXPECT_EQ(FcmWake::unwrapPkcs8(FcmWake::pkcs8DerFromPem(pem)), TestRsaKey::shared().pkcs1Der());
}

TEST(FcmPrivateKeyTest, PemBodyWithASpaceIsNotBase64) {
    std::string pem = TestRsaKey::shared().pkcs8Pem();
    const auto secondLine = pem.find('\n') + 1;
    // Puts a space ten characters into the first body line.
    pem.insert(secondLine + 10, " ");
    expectError<FcmWakeError>([&] { FcmWake::mintJwt(accountWithKey(pem), 0); }, FcmCase::privateKeyImport,
                              "RSA private key import failed: PEM body not valid base64");
}

// For PKCS#1, the walk reads SEQUENCE 30 82 xx xx in bytes 0 to 3 and the version 02 01 00 in
// bytes 4 to 6. It then expects the algorithm SEQUENCE at 7 but finds the modulus INTEGER.
TEST(FcmPrivateKeyTest, PkcsOneKeyInPlaceOfPkcsEightFailsAtTheAlgorithm) {
    const Bytes& pkcs1 = TestRsaKey::shared().pkcs1Der();
    ASSERT_EQ(pkcs1[1], 0x82);  // the outer SEQUENCE has a two-byte long-form length
    const std::string pem = pemOf("RSA PRIVATE KEY", pkcs1);
    expectError<FcmWakeError>([&] { FcmWake::mintJwt(accountWithKey(pem), 0); }, FcmCase::privateKeyImport,
                              "RSA private key import failed: expected tag 0x30 at 7");
}

TEST(FcmPrivateKeyTest, DerWalkChecksEveryStep) {
    struct Example {
        std::string der;
        std::string reason;
    };
    // For example, 3006020100300004 has an empty algorithm SEQUENCE at 5 and an OCTET STRING tag
    // at 7, with no length byte at 8.
    const std::vector<Example> examples{
        {"", "expected tag 0x30 at 0"},
        {"31", "expected tag 0x30 at 0"},
        {"30", "truncated length at 1"},
        {"3080", "bad long-form length"},
        {"308201", "bad long-form length"},
        {"3089ffffffffffffffffff", "bad long-form length"},
        {"3005020100", "element at 0 runs past the end of the data"},
        {"3003040100", "expected tag 0x2 at 2"},
        {"300402010030", "truncated length at 6"},
        {"3006020100300305", "element at 5 runs past the end of the data"},
        {"3006020100300004", "truncated length at 8"},
        {"30070201003000040a", "element at 7 runs past the end of the data"},
    };
    for (const auto& example : examples) {
        SCOPED_TRACE(example.der);
        expectError<FcmWakeError>([&] { FcmWake::unwrapPkcs8(fromHex(example.der)); }, FcmCase::privateKeyImport,
                                  "RSA private key import failed: " + example.reason);
    }
    // The algorithm is not examined, and the content of the OCTET STRING is the result.
    EXPECT_EQ(FcmWake::unwrapPkcs8(fromHex("300a020100300004030a0b0c")), fromHex("0a0b0c"));
}

TEST(FcmPrivateKeyTest, KeyThatIsNotRsaIsRefused) {
    // PKCS#8 holding an EC key: the walk succeeds, the import does not.
    EVP_PKEY* ec = EVP_EC_gen("P-256");
    ASSERT_NE(ec, nullptr);
    unsigned char* inner = nullptr;
    const int innerSize = i2d_PrivateKey(ec, &inner);
    ASSERT_GT(innerSize, 0);
    // Version 0, an empty algorithm SEQUENCE, then the EC key's DER in an OCTET STRING. That is
    // enough to pass the walk.
    Bytes content = fromHex("020100");
    append(content, derElement(0x30, {}));
    append(content, derElement(0x04, ByteView(inner, static_cast<std::size_t>(innerSize))));
    OPENSSL_free(inner);
    EVP_PKEY_free(ec);

    const std::string pem = pemOf("PRIVATE KEY", derElement(0x30, content));
    expectError<FcmWakeError>([&] { FcmWake::mintJwt(accountWithKey(pem), 0); }, FcmCase::privateKeyImport,
                              "RSA private key import failed: not an RSA key");
}

// ---- texts

TEST(FcmWakeErrorTest, TextsOfTheHttpCases) {
    expectError<FcmWakeError>([] { throw FcmWakeError::oauthHTTP(400, asBytes(R"({"error":"invalid_grant"})")); },
                              FcmCase::oauthHTTP, R"(OAuth2 HTTP 400: {"error":"invalid_grant"})");
    // A body that is not text is reported by its length.
    expectError<FcmWakeError>([] { throw FcmWakeError::fcmHTTP(503, fromHex("ff00fe")); }, FcmCase::fcmHTTP,
                              "FCM HTTP 503: <binary 3 bytes>");
    // An empty body leaves nothing after the colon and space.
    expectError<FcmWakeError>([] { throw FcmWakeError::fcmHTTP(404, {}); }, FcmCase::fcmHTTP, "FCM HTTP 404: ");
    // A bad token answer is filed under the oauthHTTP case, with its status.
    expectError<FcmWakeError>([] { throw FcmWakeError::badTokenResponse(200, "why"); }, FcmCase::oauthHTTP,
                              "OAuth2 HTTP 200: bad token response: why");
    expectError<FcmWakeError>([] { throw FcmWakeError::transport("down"); }, FcmCase::transport, "FCM transport: down");
    expectError<FcmWakeError>([] { throw FcmWakeError::sign("no"); }, FcmCase::sign, "JWT sign failed: no");
}

}  // namespace
}  // namespace fernlatch
