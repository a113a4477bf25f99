// X25519 keys and key agreement (RFC 7748) over OpenSSL.
//
//     auto mine = X25519PrivateKey::generate();
//     auto theirs = X25519PublicKey::fromRaw(bytesFromPeer);   // throws CryptoError unless 32 bytes
//     X25519Secret secret = mine.sharedSecret(theirs);          // throws on an all-zero result
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "Platform/Bytes.h"

namespace fernlatch::platform {

using X25519Raw = std::array<std::uint8_t, 32>;
using X25519Secret = std::array<std::uint8_t, 32>;

class X25519PublicKey {
public:
    static X25519PublicKey fromRaw(ByteView raw);

    const X25519Raw& raw() const noexcept { return raw_; }
    bool operator==(const X25519PublicKey&) const = default;

private:
    explicit X25519PublicKey(const X25519Raw& raw) : raw_(raw) {}
    X25519Raw raw_;
};

class X25519PrivateKey {
public:
    // A fresh key from the secure random source.
    static X25519PrivateKey generate();
    // Any 32 bytes form a key (they are clamped when used); other lengths throw `invalidKey`.
    static X25519PrivateKey fromRaw(ByteView raw);

    X25519PrivateKey(const X25519PrivateKey&) = default;
    X25519PrivateKey& operator=(const X25519PrivateKey&) = default;
    ~X25519PrivateKey();

    const X25519Raw& raw() const noexcept { return raw_; }
    const X25519PublicKey& publicKey() const noexcept { return public_; }

    // Throws `agreementFailed` when the result is all zero (a low-order peer key).
    X25519Secret sharedSecret(const X25519PublicKey& peer) const;

private:
    // The key as OpenSSL holds it, loaded once: loading a private key derives its public key, a scalar
    // multiplication as dear as the agreement itself. Copies share it; nothing changes it.
    struct Loaded;

    X25519PrivateKey(const X25519PublicKey& pub, std::shared_ptr<const Loaded> loaded)
        : raw_{}, public_(pub), loaded_(std::move(loaded)) {}
    X25519Raw raw_;
    X25519PublicKey public_;
    std::shared_ptr<const Loaded> loaded_;
};

}  // namespace fernlatch::platform
