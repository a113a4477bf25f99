#include "Platform/Crypto/Digest.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <array>
#include <stdexcept>
#include <string_view>

#include "Platform/Crypto/CryptoError.h"
#include "Platform/Crypto/OpenSsl.h"

namespace fernlatch::platform {

namespace {

constexpr std::string_view sha256Operation = "SHA-256";
constexpr std::string_view hmacOperation = "HMAC-SHA-256";
constexpr std::string_view hkdfOperation = "HKDF-SHA-256";
constexpr std::size_t hkdfMaxLength = 255 * Sha256Digest{}.size();

// OSSL_PARAM takes mutable pointers for inputs it only reads.
OSSL_PARAM octets(const char* name, ByteView bytes) {
    return OSSL_PARAM_construct_octet_string(name, const_cast<unsigned char*>(openssl::nonNullData(bytes)),
                                             bytes.size());
}

// The digest and the KDF are fetched once for the process: naming them on every use makes OpenSSL look
// the name up in its provider store, under the store's lock, each time. A handshake hashes and derives a
// dozen times. Never freed, since other threads may still use them while statics are torn down.
const EVP_MD* sha256() {
    static const EVP_MD* const fetched = [] {
        EVP_MD* found = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
        if (!found) throw CryptoError::libraryFailure(sha256Operation, openssl::takeErrorReason());
        return found;
    }();
    return fetched;
}

EVP_KDF* hkdf() {
    static EVP_KDF* const fetched = [] {
        EVP_KDF* found = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
        if (!found) throw CryptoError::libraryFailure(hkdfOperation, openssl::takeErrorReason());
        return found;
    }();
    return fetched;
}

}  // namespace

struct Sha256::Context {
    openssl::MdCtxPtr md{EVP_MD_CTX_new()};
    bool finalized = false;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    openssl::clearStaleErrors();
    if (!context_->md || EVP_DigestInit_ex(context_->md.get(), sha256(), nullptr) != 1) {
        throw CryptoError::libraryFailure(sha256Operation, openssl::takeErrorReason());
    }
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256& Sha256::update(ByteView data) {
    if (context_->finalized) throw std::logic_error("Sha256::update after finalize");
    openssl::clearStaleErrors();
    if (EVP_DigestUpdate(context_->md.get(), data.data(), data.size()) != 1) {
        throw CryptoError::libraryFailure(sha256Operation, openssl::takeErrorReason());
    }
    return *this;
}

Sha256Digest Sha256::finalize() {
    if (context_->finalized) throw std::logic_error("Sha256::finalize called twice");
    context_->finalized = true;
    openssl::clearStaleErrors();
    Sha256Digest digest;
    if (EVP_DigestFinal_ex(context_->md.get(), digest.data(), nullptr) != 1) {
        throw CryptoError::libraryFailure(sha256Operation, openssl::takeErrorReason());
    }
    return digest;
}

Sha256Digest Sha256::hash(ByteView data) {
    return Sha256().update(data).finalize();
}

Sha256Digest hmacSha256(ByteView key, ByteView data) {
    openssl::clearStaleErrors();
    Sha256Digest mac;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, openssl::nonNullData(key), key.size(), data.data(),
                   data.size(), mac.data(), mac.size(), nullptr)) {
        throw CryptoError::libraryFailure(hmacOperation, openssl::takeErrorReason());
    }
    return mac;
}

Bytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t length) {
    if (length == 0 || length > hkdfMaxLength) {
        throw std::invalid_argument("HKDF-SHA-256 output length must be 1 to 8160 bytes");
    }
    openssl::clearStaleErrors();
    openssl::KdfCtxPtr ctx(EVP_KDF_CTX_new(hkdf()));
    if (!ctx) throw CryptoError::libraryFailure(hkdfOperation, openssl::takeErrorReason());

    char digest[] = "SHA256";
    std::array<OSSL_PARAM, 5> params;
    std::size_t count = 0;
    params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[count++] = octets(OSSL_KDF_PARAM_KEY, inputKeyMaterial);
    // Without a salt OpenSSL keys the extract step with the empty string, which HMAC pads to the same
    // block as the 32 zero bytes the RFC asks for.
    if (!salt.empty()) params[count++] = octets(OSSL_KDF_PARAM_SALT, salt);
    if (!info.empty()) params[count++] = octets(OSSL_KDF_PARAM_INFO, info);
    params[count] = OSSL_PARAM_construct_end();

    Bytes output(length);
    if (EVP_KDF_derive(ctx.get(), output.data(), output.size(), params.data()) != 1) {
        throw CryptoError::libraryFailure(hkdfOperation, openssl::takeErrorReason());
    }
    return output;
}

}  // namespace fernlatch::platform
