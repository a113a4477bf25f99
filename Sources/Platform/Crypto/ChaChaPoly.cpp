#include "Platform/Crypto/ChaChaPoly.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

#include "Platform/Crypto/CryptoError.h"
#include "Platform/Crypto/OpenSsl.h"
#include "Platform/Crypto/SecureRandom.h"

namespace fernlatch::platform {

namespace {

constexpr std::string_view operation = "ChaCha20-Poly1305";

enum class Direction { open = 0, seal = 1 };

[[noreturn]] void fail() {
    throw CryptoError::libraryFailure(operation, openssl::takeErrorReason());
}

// Ciphers are fetched once for the process: naming one on every frame makes OpenSSL look the name up in
// its provider store, under the store's lock, each time. They are never freed, since frames may still be
// sealed on other threads while statics are torn down.
const EVP_CIPHER* fetchCipher(const char* name) {
    EVP_CIPHER* found = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!found) fail();
    return found;
}

const EVP_CIPHER* cipher() {
    static const EVP_CIPHER* const fetched = fetchCipher("ChaCha20-Poly1305");
    return fetched;
}

// The bare stream cipher under the AEAD, for peekFirstByte().
const EVP_CIPHER* streamCipher() {
    static const EVP_CIPHER* const fetched = fetchCipher("ChaCha20");
    return fetched;
}

openssl::CipherCtxPtr start(Direction direction, const ChaChaPoly::Key& key, const ChaChaPoly::Nonce& nonce) {
    openssl::clearStaleErrors();
    openssl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    auto enc = static_cast<int>(direction);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher(), nullptr, nullptr, nullptr, enc) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data(), enc) != 1) {
        fail();
    }
    return ctx;
}

// Runs `in` through the cipher in chunks an int can count; with a null `out` they are associated data.
void update(EVP_CIPHER_CTX* ctx, ByteView in, std::uint8_t* out) {
    while (!in.empty()) {
        auto chunk = std::min<std::size_t>(in.size(), INT_MAX);
        int written = 0;
        if (EVP_CipherUpdate(ctx, out, &written, in.data(), static_cast<int>(chunk)) != 1) fail();
        in = in.subspan(chunk);
        if (out) out += chunk;
    }
}

}  // namespace

ChaChaPoly::Tag ChaChaPoly::seal(const Key& key, const Nonce& nonce, ByteView aad, ByteView plaintext,
                                 std::uint8_t* out) {
    auto ctx = start(Direction::seal, key, nonce);
    update(ctx.get(), aad, nullptr);
    update(ctx.get(), plaintext, out);
    int written = 0;
    Tag tag;
    if (EVP_CipherFinal_ex(ctx.get(), out + plaintext.size(), &written) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag.size()), tag.data()) != 1) {
        fail();
    }
    return tag;
}

bool ChaChaPoly::open(const Key& key, const Nonce& nonce, ByteView aad, ByteView ciphertext, const Tag& tag,
                      std::uint8_t* out) {
    auto ctx = start(Direction::open, key, nonce);
    // OpenSSL only reads the expected tag, but its control call takes a mutable pointer.
    auto* expected = const_cast<std::uint8_t*>(tag.data());
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag.size()), expected) != 1) fail();
    update(ctx.get(), aad, nullptr);
    update(ctx.get(), ciphertext, out);
    int written = 0;
    return EVP_CipherFinal_ex(ctx.get(), out + ciphertext.size(), &written) == 1;
}

ChaChaPoly::SealedBox ChaChaPoly::seal(const Key& key, ByteView plaintext, ByteView aad) {
    SealedBox box{};
    if (int status = fillSecureRandom(box.nonce); status != 0) throw CryptoError::randomFailed(status);
    box.ciphertext.resize(plaintext.size());
    box.tag = seal(key, box.nonce, aad, plaintext, box.ciphertext.data());
    return box;
}

Bytes ChaChaPoly::open(const Key& key, const SealedBox& box, ByteView aad) {
    Bytes plaintext(box.ciphertext.size());
    if (!open(key, box.nonce, aad, box.ciphertext, box.tag, plaintext.data())) {
        throw CryptoError::authenticationFailed();
    }
    return plaintext;
}

std::uint8_t ChaChaPoly::peekFirstByte(const Key& key, const Nonce& nonce, std::uint8_t firstCiphertextByte) {
    // The AEAD takes block 0 of the key stream for its one-time Poly1305 key and encrypts from block 1.
    // The stream cipher's IV is the block counter, little-endian, followed by the nonce.
    std::array<std::uint8_t, 4 + nonceSize> iv{1, 0, 0, 0};
    std::copy(nonce.begin(), nonce.end(), iv.begin() + 4);
    openssl::clearStaleErrors();
    openssl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    std::uint8_t plain = 0;
    int written = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), streamCipher(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), &plain, &written, &firstCiphertextByte, 1) != 1) {
        fail();
    }
    return plain;
}

}  // namespace fernlatch::platform
