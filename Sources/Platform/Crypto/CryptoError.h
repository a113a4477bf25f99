// Failures of the cryptographic primitives. The texts are ours; callers put them after their own prefix.
//
// Callers switch on the case; every text the crypto layer throws comes from one of the factories below,
// most of them ending with OpenSSL's own reason:
//
//     try { secret = mine.sharedSecret(theirs); }
//     catch (const CryptoError& error) { if (error.errorCase() == CryptoErrorCase::agreementFailed) …; }
#pragma once

#include <cstddef>
#include <string_view>

#include "Platform/Error.h"

namespace fernlatch::platform {

enum class CryptoErrorCase {
    invalidKey,            // key bytes of the wrong length or form
    agreementFailed,       // X25519 refused the peer key or produced the all-zero secret
    authenticationFailed,  // ChaCha20-Poly1305 tag did not verify
    randomFailed,          // the secure random source failed
    signingFailed,         // RSA signing failed or the key cannot sign
    libraryFailure,        // any other OpenSSL failure
};

class CryptoError : public CaseError<CryptoErrorCase> {
public:
    using CaseError::CaseError;

    // Every rsaKeyImport text starts with this; callers with a prefix of their own drop it.
    static constexpr std::string_view rsaKeyImportPrefix = "RSA key import failed: ";

    // `which` is "public" or "private".
    static CryptoError x25519KeyLength(std::string_view which, std::size_t length);
    static CryptoError ed25519KeyLength(std::size_t length);
    static CryptoError rsaKeyImport(std::string_view reason);
    static CryptoError rsaKeyNotRsa();
    static CryptoError rsaKeyTrailingBytes();
    static CryptoError agreementFailed(std::string_view reason);
    static CryptoError allZeroSecret();
    static CryptoError authenticationFailed();
    // `status` as fillSecureRandom returns it.
    static CryptoError randomFailed(int status);
    static CryptoError cannotSignPkcs1v15Sha256();
    static CryptoError signingFailed(std::string_view reason);
    // `operation` names the primitive ("SHA-256", "ChaCha20-Poly1305", …).
    static CryptoError libraryFailure(std::string_view operation, std::string_view reason);
};

}  // namespace fernlatch::platform
