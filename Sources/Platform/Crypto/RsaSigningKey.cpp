#include "Platform/Crypto/RsaSigningKey.h"

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "Platform/Crypto/CryptoError.h"
#include "Platform/Crypto/OpenSsl.h"

namespace fernlatch::platform {

namespace {

// EMSA-PKCS1-v1_5 needs room for the SHA-256 DigestInfo (51 bytes) and at least 11 bytes of padding.
constexpr int minimumModulusBytes = 51 + 11;

}  // namespace

struct RsaSigningKey::Key {
    openssl::PkeyPtr pkey;
};

RsaSigningKey::RsaSigningKey(std::unique_ptr<Key> key) : key_(std::move(key)) {}
RsaSigningKey::RsaSigningKey(RsaSigningKey&&) noexcept = default;
RsaSigningKey& RsaSigningKey::operator=(RsaSigningKey&&) noexcept = default;
RsaSigningKey::~RsaSigningKey() = default;

RsaSigningKey RsaSigningKey::fromDer(ByteView der) {
    openssl::clearStaleErrors();
    // Reads PKCS#8 PrivateKeyInfo and the type-specific PKCS#1 RSAPrivateKey alike.
    const unsigned char* const start = openssl::nonNullData(der);
    const unsigned char* cursor = start;
    openssl::PkeyPtr pkey(d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(der.size())));
    if (!pkey) throw CryptoError::rsaKeyImport(openssl::takeErrorReason());
    if (!EVP_PKEY_is_a(pkey.get(), "RSA") && !EVP_PKEY_is_a(pkey.get(), "RSA-PSS")) {
        throw CryptoError::rsaKeyNotRsa();
    }
    if (cursor != start + der.size()) throw CryptoError::rsaKeyTrailingBytes();
    return RsaSigningKey(std::make_unique<Key>(Key{std::move(pkey)}));
}

bool RsaSigningKey::canSignPkcs1v15Sha256() const noexcept {
    // An RSA-PSS key is restricted to PSS padding.
    return EVP_PKEY_is_a(key_->pkey.get(), "RSA") && EVP_PKEY_get_size(key_->pkey.get()) >= minimumModulusBytes;
}

Bytes RsaSigningKey::signPkcs1v15Sha256(ByteView message) const {
    if (!canSignPkcs1v15Sha256()) throw CryptoError::cannotSignPkcs1v15Sha256();
    openssl::clearStaleErrors();
    openssl::MdCtxPtr md(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pkeyCtx = nullptr;  // owned by md
    if (!md || EVP_DigestSignInit_ex(md.get(), &pkeyCtx, "SHA256", nullptr, nullptr, key_->pkey.get(), nullptr) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pkeyCtx, RSA_PKCS1_PADDING) != 1) {
        throw CryptoError::signingFailed(openssl::takeErrorReason());
    }
    std::size_t length = 0;
    if (EVP_DigestSign(md.get(), nullptr, &length, message.data(), message.size()) != 1) {
        throw CryptoError::signingFailed(openssl::takeErrorReason());
    }
    Bytes signature(length);
    if (EVP_DigestSign(md.get(), signature.data(), &length, message.data(), message.size()) != 1) {
        throw CryptoError::signingFailed(openssl::takeErrorReason());
    }
    signature.resize(length);
    return signature;
}

}  // namespace fernlatch::platform
