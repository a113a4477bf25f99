// Ed25519 checks against the RFC 8032 test vectors, and the refusals the update check relies on: another
// message, another key, a damaged or wrongly sized signature.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Bytes.h"
#include "Platform/Crypto/CryptoError.h"
#include "Platform/Crypto/Ed25519.h"
#include "Support/Throws.h"

namespace fernlatch::platform {
namespace {

// Hex text for one published case; an empty message decodes to zero bytes.
struct Vector {
    const char* publicKey;
    const char* message;
    const char* signature;
};

// RFC 8032 section 7.1, tests 1 and 2.
const Vector rfcVectors[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe246"
     "55141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb"
     "00d291612bb0c00"},
};

// Each key, message and signature is decoded from hex, and every pair must verify.
TEST(Ed25519, VerifiesTheRfc8032Vectors) {
    for (const Vector& vector : rfcVectors) {
        const auto key = Ed25519PublicKey::fromRaw(fromHex(vector.publicKey));
        EXPECT_TRUE(key.verifies(fromHex(vector.message), fromHex(vector.signature))) << vector.publicKey;
    }
}

// The key of the second vector, with the key of the first as a wrong but well-formed key.
TEST(Ed25519, RefusesAnotherMessageKeyOrSignature) {
    const auto key = Ed25519PublicKey::fromRaw(fromHex(rfcVectors[1].publicKey));
    const auto otherKey = Ed25519PublicKey::fromRaw(fromHex(rfcVectors[0].publicKey));
    const Bytes message = fromHex(rfcVectors[1].message);
    const Bytes signature = fromHex(rfcVectors[1].signature);

    // Changing only the message, then only the key, must each make the signature fail.
    EXPECT_FALSE(key.verifies(asBytes("s"), signature));
    EXPECT_FALSE(otherKey.verifies(message, signature));
    // Flips the low bit of bytes 0, 31, 32 and 63, the first and last byte of each 32-byte half of
    // the 64-byte signature.
    for (std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
        Bytes damaged = signature;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(key.verifies(message, damaged)) << "byte " << at;
    }
    // Signatures one byte short, one byte long and empty must come back false rather than throw,
    // since an exception would fail the test.
    EXPECT_FALSE(key.verifies(message, ByteView(signature).first(63)));
    Bytes longer = signature;
    longer.push_back(0);
    EXPECT_FALSE(key.verifies(message, longer));
    EXPECT_FALSE(key.verifies(message, {}));
}

// Lengths one below and one above 32 must throw invalidKey, and the message must name the length
// given.
TEST(Ed25519, TakesOnlyThirtyTwoByteKeys) {
    testing::expectError<CryptoError>([] { Ed25519PublicKey::fromRaw(Bytes(31)); }, CryptoErrorCase::invalidKey,
                                      "Ed25519 public key must be 32 bytes, not 31");
    testing::expectError<CryptoError>([] { Ed25519PublicKey::fromRaw(Bytes(33)); }, CryptoErrorCase::invalidKey,
                                      "Ed25519 public key must be 32 bytes, not 33");
}

}  // namespace
}  // namespace fernlatch::platform
