// ChaCha20-Poly1305 (RFC 8439) with a 12-byte nonce, associated data and a separate 16-byte tag.
//
// The pointer forms work in place (`out` may equal the input's data) so that large frames are not
// copied; the SealedBox forms are for small messages under a random nonce.
#pragma once

#include <array>
#include <cstdint>

#include "Platform/Bytes.h"

namespace fernlatch::platform {

class ChaChaPoly {
public:
    static constexpr std::size_t keySize = 32;
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;

    using Key = std::array<std::uint8_t, keySize>;
    using Nonce = std::array<std::uint8_t, nonceSize>;
    using Tag = std::array<std::uint8_t, tagSize>;

    struct SealedBox {
        Nonce nonce;
        Bytes ciphertext;
        Tag tag;
    };

    // Encrypts plaintext.size() bytes into out and returns the tag.
    static Tag seal(const Key& key, const Nonce& nonce, ByteView aad, ByteView plaintext, std::uint8_t* out);

    // Decrypts ciphertext.size() bytes into out; false when the tag does not verify, and then the
    // bytes written to out must not be used.
    static bool open(const Key& key, const Nonce& nonce, ByteView aad, ByteView ciphertext, const Tag& tag,
                     std::uint8_t* out);

    // Seals under a fresh random nonce.
    static SealedBox seal(const Key& key, ByteView plaintext, ByteView aad = {});

    // Throws CryptoError `authenticationFailed` when the tag does not verify.
    static Bytes open(const Key& key, const SealedBox& box, ByteView aad = {});

    // The first plaintext byte of a message whose ciphertext starts with `firstCiphertextByte`, before
    // its tag is checked. Only for choosing where the whole message will be opened: the byte is not
    // authenticated, so nothing may act on it until open() has verified the message it came from.
    static std::uint8_t peekFirstByte(const Key& key, const Nonce& nonce, std::uint8_t firstCiphertextByte);
};

}  // namespace fernlatch::platform
