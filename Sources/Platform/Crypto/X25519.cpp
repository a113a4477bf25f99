#include "Platform/Crypto/X25519.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/proverr.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "Platform/Crypto/CryptoError.h"
#include "Platform/Crypto/OpenSsl.h"
#include "Platform/Crypto/SecureRandom.h"

namespace fernlatch::platform {

namespace {

constexpr std::string_view keySetup = "X25519 key setup";
constexpr std::size_t keySize = X25519Raw{}.size();

openssl::PkeyPtr privatePkey(ByteView raw) {
    openssl::PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()));
    if (!key) throw CryptoError::libraryFailure(keySetup, openssl::takeErrorReason());
    return key;
}

openssl::PkeyPtr publicPkey(ByteView raw) {
    openssl::PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()));
    if (!key) throw CryptoError::libraryFailure(keySetup, openssl::takeErrorReason());
    return key;
}

X25519PublicKey publicKeyOf(EVP_PKEY* key) {
    X25519Raw raw;
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1) {
        throw CryptoError::libraryFailure(keySetup, openssl::takeErrorReason());
    }
    return X25519PublicKey::fromRaw(ByteView(raw).first(length));
}

// Random bytes on their way into a key, cleansed however the scope is left.
struct Seed {
    X25519Raw bytes;
    ~Seed() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

struct X25519PrivateKey::Loaded {
    openssl::PkeyPtr pkey;
};

X25519PublicKey X25519PublicKey::fromRaw(ByteView raw) {
    if (raw.size() != keySize) throw CryptoError::x25519KeyLength("public", raw.size());
    X25519Raw bytes;
    std::copy(raw.begin(), raw.end(), bytes.begin());
    return X25519PublicKey(bytes);
}

X25519PrivateKey X25519PrivateKey::generate() {
    Seed seed;
    if (int status = fillSecureRandom(seed.bytes); status != 0) throw CryptoError::randomFailed(status);
    return fromRaw(seed.bytes);
}

X25519PrivateKey X25519PrivateKey::fromRaw(ByteView raw) {
    if (raw.size() != keySize) throw CryptoError::x25519KeyLength("private", raw.size());
    openssl::clearStaleErrors();
    auto loaded = std::make_shared<const Loaded>(Loaded{privatePkey(raw)});
    const X25519PublicKey pub = publicKeyOf(loaded->pkey.get());
    X25519PrivateKey key(pub, std::move(loaded));
    // Copied straight into the key, whose destructor cleanses it, so that no stray copy is left behind.
    std::copy(raw.begin(), raw.end(), key.raw_.begin());
    return key;
}

X25519PrivateKey::~X25519PrivateKey() {
    OPENSSL_cleanse(raw_.data(), raw_.size());
}

X25519Secret X25519PrivateKey::sharedSecret(const X25519PublicKey& peer) const {
    openssl::clearStaleErrors();
    auto theirs = publicPkey(peer.raw());
    openssl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, loaded_->pkey.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) != 1) {
        throw CryptoError::agreementFailed(openssl::takeErrorReason());
    }
    X25519Secret secret;
    std::size_t length = secret.size();
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1) {
        // OpenSSL refuses an all-zero result, but only under this generic reason.
        if (ERR_GET_REASON(ERR_peek_last_error()) == PROV_R_FAILED_DURING_DERIVATION) {
            ERR_clear_error();
            throw CryptoError::allZeroSecret();
        }
        throw CryptoError::agreementFailed(openssl::takeErrorReason());
    }
    return secret;
}

}  // namespace fernlatch::platform
