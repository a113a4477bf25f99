// An RSA private key for RSASSA-PKCS1-v1_5 with SHA-256 signatures.
//
//     auto key = RsaSigningKey::fromDer(der);   // PKCS#1 or PKCS#8, unencrypted
//     Bytes signature = key.signPkcs1v15Sha256(asBytes(signingInput));
#pragma once

#include <memory>

#include "Platform/Bytes.h"

namespace fernlatch::platform {

class RsaSigningKey {
public:
    // Imports PKCS#1 RSAPrivateKey or PKCS#8 PrivateKeyInfo DER; throws CryptoError `invalidKey`.
    static RsaSigningKey fromDer(ByteView der);

    RsaSigningKey(RsaSigningKey&&) noexcept;
    RsaSigningKey& operator=(RsaSigningKey&&) noexcept;
    ~RsaSigningKey();

    // False for an RSA-PSS key and for a modulus too short for a SHA-256 DigestInfo.
    bool canSignPkcs1v15Sha256() const noexcept;

    // Throws CryptoError `signingFailed`.
    Bytes signPkcs1v15Sha256(ByteView message) const;

private:
    struct Key;
    explicit RsaSigningKey(std::unique_ptr<Key> key);
    std::unique_ptr<Key> key_;
};

}  // namespace fernlatch::platform
