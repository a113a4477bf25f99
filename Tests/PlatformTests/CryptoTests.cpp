// The crypto wrappers against the published test vectors of their standards, and the refusals callers
// rely on: low-order X25519 keys, tampered AEAD input, malformed RSA keys.
#include <gtest/gtest.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Bytes.h"
#include "Platform/Crypto/ChaChaPoly.h"
#include "Platform/Crypto/CryptoError.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Crypto/OpenSsl.h"
#include "Platform/Crypto/RsaSigningKey.h"
#include "Platform/Crypto/SecureRandom.h"
#include "Platform/Crypto/X25519.h"
#include "Support/Throws.h"

namespace fernlatch::platform {
namespace {

// Turns a hex test vector into a fixed-size array and throws invalid_argument when the decoded
// length differs from size. A mistyped vector therefore fails loudly, rather than leaving array
// bytes unset or copying past its end.
template <std::size_t size>
std::array<std::uint8_t, size> arrayFromHex(std::string_view hex) {
    auto bytes = fromHex(hex);
    if (bytes.size() != size) throw std::invalid_argument("test vector of the wrong length");
    std::array<std::uint8_t, size> array;
    std::copy(bytes.begin(), bytes.end(), array.begin());
    return array;
}

// Builds the inclusive run first..last. The counter is an int, so last = 0xff ends the loop
// instead of wrapping a uint8_t back to zero. For example, sequence(0x00, 0x4f) gives 80 bytes,
// and first greater than last gives none.
Bytes sequence(std::uint8_t first, std::uint8_t last) {
    Bytes bytes;
    for (int value = first; value <= last; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// --- X25519 ------------------------------------------------------------------------------------------

TEST(X25519, MatchesTheRfc7748ScalarMultiplicationVectors) {
    // Each case is a private scalar, a peer u-coordinate and the expected output, all as hex.
    struct Case {
        const char* scalar;
        const char* u;
        const char* output;
    };
    // The second u-coordinate has its top bit set, which X25519 must ignore.
    const Case cases[] = {
        {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scalar);
        auto key = X25519PrivateKey::fromRaw(fromHex(c.scalar));
        // raw() must return the scalar exactly as given, even though X25519 clamps the scalar when
        // it multiplies.
        EXPECT_EQ(toHex(key.raw()), c.scalar);
        EXPECT_EQ(toHex(key.sharedSecret(X25519PublicKey::fromRaw(fromHex(c.u)))), c.output);
    }
}

// Derives both public keys from fixed private keys, then checks that each side reaches the same
// secret from the other's public key.
TEST(X25519, ReproducesTheRfc7748DiffieHellmanExample) {
    auto alice = X25519PrivateKey::fromRaw(fromHex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"));
    auto bob = X25519PrivateKey::fromRaw(fromHex("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6"));
    EXPECT_EQ(toHex(alice.publicKey().raw()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(toHex(bob.publicKey().raw()), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");

    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    EXPECT_EQ(toHex(alice.sharedSecret(bob.publicKey())), shared);
    EXPECT_EQ(toHex(bob.sharedSecret(alice.publicKey())), shared);
}

TEST(X25519, GeneratedKeysAreFreshAndAgree) {
    auto first = X25519PrivateKey::generate();
    auto second = X25519PrivateKey::generate();
    EXPECT_NE(first.raw(), second.raw());
    // Rebuilding a key from its raw bytes must give the same public key as the key it came from.
    EXPECT_EQ(X25519PrivateKey::fromRaw(first.raw()).publicKey(), first.publicKey());
    // Agreement is symmetric: each side's private key with the other's public key gives one
    // secret.
    EXPECT_EQ(first.sharedSecret(second.publicKey()), second.sharedSecret(first.publicKey()));
}

// A key's copies share what OpenSSL loaded for it: a copy outlives the original, and an assigned key
// agrees as the key it was assigned, not as the one it was.
TEST(X25519, CopiesAndAssignedKeysAgreeAsTheirSource) {
    const auto peer = X25519PrivateKey::generate();
    // Holding the source in an optional lets reset() end its life while the copy and the assigned
    // key still use it.
    auto source = std::make_optional(X25519PrivateKey::generate());
    const X25519Secret expected = peer.sharedSecret(source->publicKey());
    const X25519PrivateKey copy = *source;
    // The assigned key starts as an unrelated generated key, so the assignment must replace what
    // it held rather than keep any of it.
    auto assigned = X25519PrivateKey::generate();
    assigned = *source;
    // Past this point only the copy and the assigned key remain, and both must still agree as the
    // source did.
    source.reset();
    EXPECT_EQ(copy.sharedSecret(peer.publicKey()), expected);
    EXPECT_EQ(assigned.sharedSecret(peer.publicKey()), expected);
    EXPECT_EQ(assigned.publicKey(), copy.publicKey());
}

TEST(X25519, RefusesLowOrderPeerKeysThatGiveTheAllZeroSecret) {
    const char* lowOrderPoints[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",  // 0
        "0100000000000000000000000000000000000000000000000000000000000000",  // 1
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",  // order 8
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",  // order 8
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p + 1
    };
    // Each listed point makes the agreement output all zeros whatever the private scalar, so one
    // generated key serves every case.
    auto mine = X25519PrivateKey::generate();
    for (const char* point : lowOrderPoints) {
        SCOPED_TRACE(point);
        auto peer = X25519PublicKey::fromRaw(fromHex(point));
        // sharedSecret must throw agreementFailed rather than hand back the zero secret.
        testing::expectError<CryptoError>([&] { mine.sharedSecret(peer); }, CryptoErrorCase::agreementFailed,
                                          "X25519 key agreement failed: all-zero shared secret (low-order peer key)");
    }
}

TEST(X25519, RefusesKeysOfAnyLengthButThirtyTwo) {
    // Lengths on both sides of 32 plus zero and double; the bytes are all 0x42, so only the length
    // decides the refusal.
    for (std::size_t length : {0, 31, 33, 64}) {
        SCOPED_TRACE(length);
        const Bytes raw(length, 0x42);
        // Both the public and the private fromRaw must throw invalidKey, naming the length they
        // were given.
        testing::expectError<CryptoError>([&] { X25519PublicKey::fromRaw(raw); }, CryptoErrorCase::invalidKey,
                                          "X25519 public key must be 32 bytes, not " + std::to_string(length));
        testing::expectError<CryptoError>([&] { X25519PrivateKey::fromRaw(raw); }, CryptoErrorCase::invalidKey,
                                          "X25519 private key must be 32 bytes, not " + std::to_string(length));
    }
}

// --- ChaCha20-Poly1305 -------------------------------------------------------------------------------

class ChaChaPolyTest : public ::testing::Test {
protected:
    // The key, nonce, associated data, plaintext, ciphertext and tag of the RFC 8439 AEAD example.
    // The ciphertext is exactly as long as the plaintext, 114 bytes, and the 16-byte tag is held
    // apart.
    const ChaChaPoly::Key key = arrayFromHex<32>("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    const ChaChaPoly::Nonce nonce = arrayFromHex<12>("070000004041424344454647");
    const Bytes aad = fromHex("50515253c0c1c2c3c4c5c6c7");
    const Bytes plaintext = toBytes(
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
        "sunscreen would be it.");
    const Bytes ciphertext = fromHex(
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
        "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
        "3ff4def08e4b7a9de576d26586cec64b6116");
    const ChaChaPoly::Tag tag = arrayFromHex<16>("1ae10b594f09e26a7e902ecbd0600691");
};

TEST_F(ChaChaPolyTest, SealsTheRfc8439Vector) {
    // ChaCha20 adds no length, so the output buffer is the size of the plaintext.
    Bytes out(plaintext.size());
    // This seal overload writes the ciphertext through the pointer and returns the tag.
    EXPECT_EQ(ChaChaPoly::seal(key, nonce, aad, plaintext, out.data()), tag);
    EXPECT_EQ(out, ciphertext);

    Bytes opened(ciphertext.size());
    // open checks the tag before reporting success and writes the plaintext through the pointer.
    EXPECT_TRUE(ChaChaPoly::open(key, nonce, aad, ciphertext, tag, opened.data()));
    EXPECT_EQ(opened, plaintext);
}

// The look ahead at a first byte must give the byte open() gives, whatever the nonce and key.
TEST_F(ChaChaPolyTest, PeekedFirstByteIsTheFirstByteOpenGives) {
    // Checks the fixed vector first, then eight sealed messages under varied keys and nonces.
    EXPECT_EQ(ChaChaPoly::peekFirstByte(key, nonce, ciphertext[0]), plaintext[0]);
    for (std::uint8_t round = 0; round < 8; ++round) {
        ChaChaPoly::Key otherKey = key;
        // Round 0 XORs with zero and keeps the original key; later rounds flip bits in key byte
        // round.
        otherKey[round] ^= round;
        ChaChaPoly::Nonce otherNonce{};
        // Each round sets a single nonce byte: round 2 sets byte 6 to 75.
        otherNonce[4 + round] = static_cast<std::uint8_t>(round * 37 + 1);
        // The first byte wraps modulo 256, so round 3 gives 273, stored as 17.
        const Bytes message = {static_cast<std::uint8_t>(round * 91), 2, 3};
        Bytes sealed(message.size());
        // The associated data is empty; the peek takes only key, nonce and one byte, so it cannot
        // depend on associated data or tag.
        ChaChaPoly::seal(otherKey, otherNonce, {}, message, sealed.data());
        EXPECT_EQ(ChaChaPoly::peekFirstByte(otherKey, otherNonce, sealed[0]), message[0]) << int(round);
    }
}

// The output pointer is the input's own buffer, and the tag and bytes must match sealing into a
// separate buffer.
TEST_F(ChaChaPolyTest, SealsAndOpensInPlace) {
    Bytes buffer = plaintext;
    EXPECT_EQ(ChaChaPoly::seal(key, nonce, aad, buffer, buffer.data()), tag);
    EXPECT_EQ(buffer, ciphertext);
    EXPECT_TRUE(ChaChaPoly::open(key, nonce, aad, buffer, tag, buffer.data()));
    EXPECT_EQ(buffer, plaintext);
}

// Each case flips one bit in one input. Both open overloads must refuse: the pointer form returns
// false, while the SealedBox form throws.
TEST_F(ChaChaPolyTest, RefusesAFlippedBitInTagCiphertextOrAssociatedData) {
    struct Case {
        const char* name;
        std::function<void(Bytes& ciphertext, ChaChaPoly::Tag& tag, Bytes& aad)> flip;
    };
    const Case cases[] = {
        {"tag", [](Bytes&, ChaChaPoly::Tag& t, Bytes&) { t[15] ^= 0x80; }},
        {"ciphertext", [](Bytes& c, ChaChaPoly::Tag&, Bytes&) { c[40] ^= 0x01; }},
        {"associated data", [](Bytes&, ChaChaPoly::Tag&, Bytes& a) { a[0] ^= 0x01; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies per case keep each flip from leaking into the next case.
        Bytes tamperedCiphertext = ciphertext;
        ChaChaPoly::Tag tamperedTag = tag;
        Bytes tamperedAad = aad;
        c.flip(tamperedCiphertext, tamperedTag, tamperedAad);

        Bytes out(tamperedCiphertext.size());
        EXPECT_FALSE(ChaChaPoly::open(key, nonce, tamperedAad, tamperedCiphertext, tamperedTag, out.data()));

        // The SealedBox form carries nonce, ciphertext and tag together and throws
        // authenticationFailed instead of returning false.
        const ChaChaPoly::SealedBox box{nonce, tamperedCiphertext, tamperedTag};
        testing::expectError<CryptoError>([&] { ChaChaPoly::open(key, box, tamperedAad); },
                                          CryptoErrorCase::authenticationFailed,
                                          "ChaCha20-Poly1305 authentication failed");
    }
}

TEST_F(ChaChaPolyTest, AuthenticatesAnEmptyPlaintext) {
    // A frame without payload passes no buffer at all.
    auto emptyTag = ChaChaPoly::seal(key, nonce, aad, {}, nullptr);
    // The tag covers the associated data even with no plaintext: the same key and nonce without it
    // must give a different tag.
    EXPECT_NE(emptyTag, ChaChaPoly::seal(key, nonce, {}, {}, nullptr));
    EXPECT_TRUE(ChaChaPoly::open(key, nonce, aad, {}, emptyTag, nullptr));

    // Flipping one tag bit must make open fail, so an empty payload is still authenticated.
    emptyTag[0] ^= 0x01;
    EXPECT_FALSE(ChaChaPoly::open(key, nonce, aad, {}, emptyTag, nullptr));
}

TEST_F(ChaChaPolyTest, LargestFrameSealedInPlaceMatchesSealedAside) {
    // 16 MiB plus 16 bytes, that is 16777232, is taken here as the largest frame.
    constexpr std::size_t largest = 16 * 1024 * 1024 + 16;
    Bytes original(largest);
    // Mixing i >> 12 into the pattern makes each 4 KiB block differ: byte 0 is 0 but byte 4096 is
    // 1, because 4096 * 31 is a multiple of 256.
    for (std::size_t i = 0; i < largest; ++i) original[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));

    Bytes aside(largest);
    auto asideTag = ChaChaPoly::seal(key, nonce, aad, original, aside.data());
    Bytes buffer = original;
    EXPECT_EQ(ChaChaPoly::seal(key, nonce, aad, buffer, buffer.data()), asideTag);
    // EXPECT_TRUE on == keeps a failure from printing sixteen megabytes of both buffers.
    EXPECT_TRUE(buffer == aside);

    EXPECT_TRUE(ChaChaPoly::open(key, nonce, aad, buffer, asideTag, buffer.data()));
    EXPECT_TRUE(buffer == original);
}

// The overload without a nonce draws a fresh one on each call. Two seals of identical input must
// then differ in nonce and ciphertext, yet both open to the plaintext.
TEST_F(ChaChaPolyTest, SealedBoxesUseFreshNoncesAndRoundTrip) {
    auto first = ChaChaPoly::seal(key, plaintext, aad);
    auto second = ChaChaPoly::seal(key, plaintext, aad);
    EXPECT_NE(first.nonce, second.nonce);
    EXPECT_NE(first.ciphertext, second.ciphertext);
    EXPECT_EQ(ChaChaPoly::open(key, first, aad), plaintext);
    EXPECT_EQ(ChaChaPoly::open(key, second, aad), plaintext);
}

// --- SHA-256, HMAC-SHA-256, HKDF-SHA-256 -------------------------------------------------------------

TEST(Sha256, MatchesKnownDigests) {
    struct Case {
        const char* message;
        const char* digest;
    };
    // The empty message, "abc" and the 56-byte two-block message, with their known digests.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(toHex(Sha256::hash(asBytes(c.message))), c.digest);
    }
}

// A 200-byte message is split at many points. The splits include 55, 63, 64 and 65, around the
// 64-byte block boundary and the last length whose padding still fits one block. Splits 0 and 200
// leave one part empty.
TEST(Sha256, AnySplitOfTheInputGivesTheOneShotDigest) {
    Bytes message(200);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7);
    const auto expected = Sha256::hash(message);
    for (std::size_t split : {0, 1, 55, 63, 64, 65, 128, 200}) {
        SCOPED_TRACE(split);
        Sha256 incremental;
        // update returns the hasher, so the two calls chain; first(split) and subspan(split)
        // together cover the whole message.
        incremental.update(ByteView(message).first(split)).update(ByteView(message).subspan(split));
        EXPECT_EQ(incremental.finalize(), expected);
    }
}

// After finalize, a second finalize and any further update throw logic_error rather than giving a
// digest of a finished state.
TEST(Sha256, IsFinalizedOnlyOnce) {
    Sha256 sha;
    sha.update(asBytes("abc"));
    sha.finalize();
    EXPECT_THROW(sha.finalize(), std::logic_error);
    EXPECT_THROW(sha.update(asBytes("more")), std::logic_error);
}

TEST(HmacSha256, MatchesKnownMacs) {
    struct Case {
        const char* name;
        Bytes key;
        Bytes data;
        const char* mac;
    };
    // Two RFC 4231 cases, plus an empty key with empty data, which HMAC also accepts.
    const Case cases[] = {
        {"RFC 4231 test case 1", Bytes(20, 0x0b), toBytes("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"RFC 4231 test case 2", toBytes("Jefe"), toBytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"empty key and data", {}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toHex(hmacSha256(c.key, c.data)), c.mac);
    }
}

TEST(HkdfSha256, MatchesTheRfc5869Vectors) {
    struct Case {
        const char* name;
        Bytes inputKeyMaterial;
        Bytes salt;
        Bytes info;
        std::size_t length;
        const char* output;
    };
    // The three RFC 5869 SHA-256 vectors. Case 2 uses 80-byte inputs from sequence and needs three
    // 32-byte expand blocks for its 82 bytes. Case 3 passes empty salt and info.
    const Case cases[] = {
        {"test case 1", Bytes(22, 0x0b), fromHex("000102030405060708090a0b0c"), fromHex("f0f1f2f3f4f5f6f7f8f9"), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"test case 2", sequence(0x00, 0x4f), sequence(0x60, 0xaf), sequence(0xb0, 0xff), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f"
         "09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"test case 3 (empty salt and info)",
         Bytes(22, 0x0b),
         {},
         {},
         42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toHex(hkdfSha256(c.inputKeyMaterial, c.salt, c.info, c.length)), c.output);
    }
}

TEST(HkdfSha256, AcceptsEmptyInputKeyMaterial) {
    // The handshake splits its chaining key this way; built here from HMAC as the RFC defines HKDF.
    const Bytes chainingKey(32, 0x5c);
    // hkdfSha256 takes input key material first and salt second. The extract step is therefore
    // HMAC keyed with the chaining key over empty data.
    const auto prk = hmacSha256(chainingKey, {});
    const auto first = hmacSha256(prk, Bytes{0x01});
    Bytes secondInput(first.begin(), first.end());
    secondInput.push_back(0x02);
    // The expand step: T1 = HMAC(prk, 0x01) and T2 = HMAC(prk, T1 || 0x02), so 64 bytes is T1
    // followed by T2.
    const auto second = hmacSha256(prk, secondInput);

    EXPECT_EQ(toHex(hkdfSha256({}, chainingKey, {}, 64)), toHex(first) + toHex(second));
}

TEST(HkdfSha256, RefusesOutputLengthsBeyondTheRfcBound) {
    // 255 blocks of 32 bytes, 8160, is the largest length allowed. One byte more must throw, and
    // so must a length of zero.
    EXPECT_EQ(hkdfSha256(Bytes(32, 1), {}, {}, 255 * 32).size(), 255u * 32);
    EXPECT_THROW(hkdfSha256(Bytes(32, 1), {}, {}, 255 * 32 + 1), std::invalid_argument);
    EXPECT_THROW(hkdfSha256(Bytes(32, 1), {}, {}, 0), std::invalid_argument);
}

// --- RSA ---------------------------------------------------------------------------------------------

class RsaSigningKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One 2048-bit key serves the whole suite. release() hands ownership to the raw static
        // pointer, which TearDownTestSuite frees.
        rsaKey_ = openssl::PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048})).release();
        ASSERT_NE(rsaKey_, nullptr);
    }
    static void TearDownTestSuite() { EVP_PKEY_free(rsaKey_); }

    // "type-specific" gives PKCS#1 RSAPrivateKey, "PrivateKeyInfo" gives PKCS#8.
    static Bytes der(const EVP_PKEY* key, const char* structure) {
        // Encodes the key's private key pair as DER. OpenSSL allocates the buffer, which is copied
        // into Bytes and then freed with OPENSSL_free, and any encoding failure throws.
        std::unique_ptr<OSSL_ENCODER_CTX, openssl::Deleter<OSSL_ENCODER_CTX_free>> encoder(
            OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "DER", structure, nullptr));
        unsigned char* data = nullptr;
        std::size_t length = 0;
        if (!encoder || OSSL_ENCODER_to_data(encoder.get(), &data, &length) != 1) {
            throw std::runtime_error("could not encode the test key");
        }
        Bytes bytes(data, data + length);
        OPENSSL_free(data);
        return bytes;
    }

    // Verifies a PKCS#1 v1.5 SHA-256 signature with the suite key. A bad signature returns false,
    // but a setup failure throws, so a broken check is not taken for a rejection. The EVP_PKEY_CTX
    // comes from and is owned by the digest context.
    static bool verifies(ByteView message, ByteView signature) {
        openssl::MdCtxPtr md(EVP_MD_CTX_new());
        EVP_PKEY_CTX* pkeyCtx = nullptr;
        if (EVP_DigestVerifyInit_ex(md.get(), &pkeyCtx, "SHA256", nullptr, nullptr, rsaKey_, nullptr) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(pkeyCtx, RSA_PKCS1_PADDING) != 1) {
            throw std::runtime_error("could not set up verification");
        }
        return EVP_DigestVerify(md.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    }

    // Shared by every test in the suite; it is set in SetUpTestSuite and freed in
    // TearDownTestSuite.
    static EVP_PKEY* rsaKey_;
};

EVP_PKEY* RsaSigningKeyTest::rsaKey_ = nullptr;

TEST_F(RsaSigningKeyTest, ImportsBothDerFormsAndSignsVerifiably) {
    const auto message = asBytes("header.claims");
    std::vector<Bytes> signatures;
    for (const char* structure : {"type-specific", "PrivateKeyInfo"}) {
        SCOPED_TRACE(structure);
        auto key = RsaSigningKey::fromDer(der(rsaKey_, structure));
        EXPECT_TRUE(key.canSignPkcs1v15Sha256());
        auto signature = key.signPkcs1v15Sha256(message);
        // A 2048-bit modulus gives 256-byte signatures.
        EXPECT_EQ(signature.size(), 256u);
        EXPECT_TRUE(verifies(message, signature));
        // Changing one character of the message must make the same signature fail.
        EXPECT_FALSE(verifies(asBytes("header.claimz"), signature));
        signatures.push_back(std::move(signature));
    }
    // PKCS#1 v1.5 signatures are deterministic, so both imports must have read the same key.
    EXPECT_EQ(signatures[0], signatures[1]);
}

TEST_F(RsaSigningKeyTest, RefusesMalformedOrForeignDer) {
    const Bytes pkcs8 = der(rsaKey_, "PrivateKeyInfo");
    // A complete PKCS#1 encoding followed by one extra zero byte.
    Bytes withTrailingByte = der(rsaKey_, "type-specific");
    withTrailingByte.push_back(0x00);
    // A valid P-256 key whose DER is well formed but is not RSA.
    openssl::PkeyPtr ecKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ASSERT_TRUE(ecKey);

    struct Case {
        const char* name;
        Bytes der;
        const char* text;
    };
    // Garbage, empty and truncated input share one reason. Trailing bytes and a foreign key type
    // each have their own.
    const Case cases[] = {
        {"garbage", fromHex("0102030405"), "RSA key import failed: unsupported"},
        {"empty", {}, "RSA key import failed: unsupported"},
        {"truncated", Bytes(pkcs8.begin(), pkcs8.begin() + 100), "RSA key import failed: unsupported"},
        {"trailing byte", withTrailingByte, "RSA key import failed: bytes after the end of the key"},
        {"EC key", der(ecKey.get(), "PrivateKeyInfo"), "RSA key import failed: not an RSA key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An error that other code left on this thread's queue must not be reported as the import's reason.
        ERR_raise(ERR_LIB_EVP, EVP_R_BAD_DECRYPT);
        testing::expectError<CryptoError>([&] { RsaSigningKey::fromDer(c.der); }, CryptoErrorCase::invalidKey, c.text);
    }
}

TEST_F(RsaSigningKeyTest, KeysThatCannotMakeTheSignatureSaySoBeforeSigning) {
    // An RSA-PSS key generated with default parameters.
    openssl::PkeyCtxPtr generator(EVP_PKEY_CTX_new_from_name(nullptr, "RSA-PSS", nullptr));
    EVP_PKEY* generated = nullptr;
    ASSERT_TRUE(generator && EVP_PKEY_keygen_init(generator.get()) == 1 &&
                EVP_PKEY_generate(generator.get(), &generated) == 1);
    openssl::PkeyPtr pssKey(generated);

    struct Case {
        const char* name;
        Bytes der;
    };
    const Case cases[] = {
        {"RSA-PSS key", der(pssKey.get(), "PrivateKeyInfo")},
        // A 400-bit PKCS#1 key: too short to hold a SHA-256 DigestInfo with its padding.
        {"short key",
         fromHex(
             "3081fb020100023300a7f4a091376a1df85b3be0a4964ab27d0835b4ab8916d429f23f49e3ee8e58980e0bd959da5887a4d387"
             "d374fad452e298a3020301000102324c5ec7c44056585a5de1d43c02bae47e460565a9ba244f44e2cd92970c01d20adbaecc"
             "bcd840c585fa03cc67b22b6cf14301021a00ca4ec8c223e27f8be89201d55a3bdc2efdb980ea1ef4a88753021a00d487e236"
             "71368dc5bfb15adcf27e9508cb3286dfae4c0b0f71021974a54655c1d1078f88b21ec2803b8171cab359a423e31704a7021a"
             "00905f0a1cdf852683697769f8e34577a9f4968b265179589e11021949eec6748b1ec595024ed4789d80d3345901a143e0b5"
             "d412ec")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys import without error; the refusal comes only from canSignPkcs1v15Sha256 and
        // signPkcs1v15Sha256.
        auto key = RsaSigningKey::fromDer(c.der);
        EXPECT_FALSE(key.canSignPkcs1v15Sha256());
        testing::expectError<CryptoError>([&] { key.signPkcs1v15Sha256(asBytes("data")); },
                                          CryptoErrorCase::signingFailed,
                                          "RSA key cannot make PKCS#1 v1.5 SHA-256 signatures");
    }
}

// --- Secure random -----------------------------------------------------------------------------------

TEST(SecureRandom, FillsEveryByteWithFreshRandomness) {
    std::array<std::uint8_t, 4096> first{};
    std::array<std::uint8_t, 4096> second{};
    // fillSecureRandom returns 0 on success.
    ASSERT_EQ(fillSecureRandom(first), 0);
    ASSERT_EQ(fillSecureRandom(second), 0);
    // Two 4096-byte fills must differ.
    EXPECT_NE(first, second);
    // 32 zero bytes at either end would mean a part of the buffer was left unfilled.
    auto allZero = [](ByteView bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0; });
    };
    EXPECT_FALSE(allZero(ByteView(first).first(32)));
    EXPECT_FALSE(allZero(ByteView(first).last(32)));

    // An empty span succeeds, and secureRandomBytes(0) returns nothing, while an odd size such as
    // 33 gives exactly that many bytes.
    EXPECT_EQ(fillSecureRandom({}), 0);
    EXPECT_EQ(secureRandomBytes(0).size(), 0u);
    EXPECT_EQ(secureRandomBytes(33).size(), 33u);
}

}  // namespace
}  // namespace fernlatch::platform
