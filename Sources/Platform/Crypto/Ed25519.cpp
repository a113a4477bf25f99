#include "Platform/Crypto/Ed25519.h"

#include <algorithm>

#include "Platform/Crypto/CryptoError.h"
#include "Platform/Crypto/OpenSsl.h"

namespace fernlatch::platform {

Ed25519PublicKey Ed25519PublicKey::fromRaw(ByteView raw) {
    if (raw.size() != keySize) throw CryptoError::ed25519KeyLength(raw.size());
    std::array<std::uint8_t, keySize> bytes;
    std::copy(raw.begin(), raw.end(), bytes.begin());
    return Ed25519PublicKey(bytes);
}

bool Ed25519PublicKey::verifies(ByteView message, ByteView signature) const {
    if (signature.size() != signatureSize) return false;
    openssl::clearStaleErrors();
    openssl::PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_.data(), raw_.size()));
    if (!key) throw CryptoError::libraryFailure("Ed25519 key setup", openssl::takeErrorReason());
    openssl::MdCtxPtr md(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself, so no digest is named.
    if (!md || EVP_DigestVerifyInit_ex(md.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr) != 1) {
        throw CryptoError::libraryFailure("Ed25519 verification", openssl::takeErrorReason());
    }
    const int result =
        EVP_DigestVerify(md.get(), signature.data(), signature.size(), openssl::nonNullData(message), message.size());
    // 0 is a signature that does not verify; a negative result is a failure of the check itself.
    if (result < 0) throw CryptoError::libraryFailure("Ed25519 verification", openssl::takeErrorReason());
    openssl::clearStaleErrors();
    return result == 1;
}

}  // namespace fernlatch::platform
