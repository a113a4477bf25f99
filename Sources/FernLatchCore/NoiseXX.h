// Noise_XX_25519_ChaChaPoly_SHA256: the handshake state of one transfer connection and the transport
// it yields.
//
// The state machine does no I/O: each handshake message is the body of one wire frame that the caller
// sends or receives. The initiator writes, reads, writes; the responder reads, writes, reads; then both
// call finalize() and compare NoiseTransport::remoteStaticPublicKey() with the key they expect — the
// handshake itself accepts any static key.
//
//     NoiseHandshake hs(NoiseRole::initiator, staticKey, kFernLatchPrologue);
//     co_await wire.sendLengthPrefixed(hs.writeMessage({}));
//     hs.readMessage(co_await wire.receiveLengthPrefixed());
//     co_await wire.sendLengthPrefixed(hs.writeMessage({}));
//     NoiseTransport transport = std::move(hs).finalize();
//
// A failed call leaves the handshake unusable (earlier mixes are not rolled back); abandon the connection.
// A finished handshake yields its transport once: finalize() consumes it, and a second call fails with
// `alreadyComplete`, so the same keys can never drive two transports.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "Platform/Bytes.h"
#include "Platform/Crypto/ChaChaPoly.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Crypto/X25519.h"
#include "Platform/Error.h"

namespace fernlatch {

// Mixed into every handshake between this program and a phone; the phone uses the same 12 bytes.
inline constexpr std::array<std::uint8_t, 12> kFernLatchPrologue{'F', 'e', 'r', 'n', 'L', 'a',
                                                                 't', 'c', 'h', '_', 'v', '1'};

enum class NoiseRole { initiator, responder };

std::string_view toString(NoiseRole role);

enum class NoiseErrorCase {
    wrongStep,
    messageTooShort,
    decrypt,
    malformedKeyMaterial,
    notComplete,
    alreadyComplete,
    nonceExhausted,  // a cipher state used 2^64 - 1 times, which never happens in practice
};

class NoiseError : public CaseError<NoiseErrorCase> {
public:
    using CaseError::CaseError;

    static NoiseError wrongStep(NoiseRole role, std::int64_t step, std::string_view op);
    static NoiseError messageTooShort(std::int64_t expected, std::int64_t actual);
    static NoiseError decrypt(std::string_view reason);
    static NoiseError malformedKeyMaterial(std::string_view text);
    static NoiseError notComplete();
    static NoiseError alreadyComplete();
    static NoiseError nonceExhausted();
};

// One message's key and nonce, taken from a CipherState in the message's turn. The state's counter has
// moved on, so the message may be sealed or opened later, on any thread, beside the messages after it.
// The forms are CipherState's in-place ones.
class CipherSlot {
public:
    void encryptInPlace(std::span<std::uint8_t> message, ByteView ad) const;
    std::span<std::uint8_t> decryptInPlace(std::span<std::uint8_t> message, ByteView ad) const;

private:
    friend class CipherState;
    CipherSlot(const platform::ChaChaPoly::Key& key, const platform::ChaChaPoly::Nonce& nonce)
        : key_(key), nonce_(nonce) {}

    platform::ChaChaPoly::Key key_;
    platform::ChaChaPoly::Nonce nonce_;
};

// One direction's key and message counter. Without a key, encryption and decryption pass bytes through.
class CipherState {
public:
    void initializeKey(const platform::ChaChaPoly::Key& key);
    bool hasKey() const noexcept { return key_.has_value(); }
    std::uint64_t nonce() const noexcept { return nonce_; }

    // Encrypts in place and appends the 16-byte tag; the counter advances by one.
    Bytes encryptWithAD(Bytes plaintext, ByteView ad);

    // Verifies and decrypts in place; on any failure the counter does not advance.
    Bytes decryptWithAD(Bytes ciphertext, ByteView ad);

    // The same on memory the caller keeps, for a state with a key. encryptInPlace() seals all but the
    // last 16 bytes of `message` and writes the tag into those; decryptInPlace() returns the plaintext,
    // `message` without its tag.
    void encryptInPlace(std::span<std::uint8_t> message, ByteView ad);
    std::span<std::uint8_t> decryptInPlace(std::span<std::uint8_t> message, ByteView ad);

    // The next message's slot, for a state with a key; the counter advances now.
    CipherSlot takeSlot();
    // The first plaintext byte of the next message to decrypt, unauthenticated (ChaChaPoly::peekFirstByte);
    // `message` is not empty.
    std::uint8_t peekNext(ByteView message) const;

private:
    CipherSlot currentSlot() const;

    std::optional<platform::ChaChaPoly::Key> key_;
    std::uint64_t nonce_ = 0;
};

// The two transport ciphers of a finished handshake; each direction counts its own messages.
class NoiseTransport {
public:
    NoiseTransport(CipherState send, CipherState receive, const platform::Sha256Digest& handshakeHash,
                   const platform::X25519PublicKey& remoteStatic)
        : sendCipher_(std::move(send)), receiveCipher_(std::move(receive)), handshakeHash_(handshakeHash),
          remoteStatic_(remoteStatic) {}

    // Taking the buffer by value lets a caller that moves it in be served without a copy.
    Bytes encrypt(Bytes plaintext, ByteView ad) { return sendCipher_.encryptWithAD(std::move(plaintext), ad); }
    Bytes decrypt(Bytes ciphertext, ByteView ad) { return receiveCipher_.decryptWithAD(std::move(ciphertext), ad); }

    // In place, as CipherState's forms: `message` ends with room for the tag, or with the tag.
    void encryptInPlace(std::span<std::uint8_t> message, ByteView ad) { sendCipher_.encryptInPlace(message, ad); }
    std::span<std::uint8_t> decryptInPlace(std::span<std::uint8_t> message, ByteView ad) {
        return receiveCipher_.decryptInPlace(message, ad);
    }

    // The next message's slot each way, and a look at what the next received message starts with
    // (CipherState's forms).
    CipherSlot takeSendSlot() { return sendCipher_.takeSlot(); }
    CipherSlot takeReceiveSlot() { return receiveCipher_.takeSlot(); }
    std::uint8_t peekNextReceived(ByteView message) const { return receiveCipher_.peekNext(message); }

    const platform::Sha256Digest& handshakeHash() const noexcept { return handshakeHash_; }
    const platform::X25519PublicKey& remoteStaticPublicKey() const noexcept { return remoteStatic_; }

private:
    CipherState sendCipher_;
    CipherState receiveCipher_;
    platform::Sha256Digest handshakeHash_;
    platform::X25519PublicKey remoteStatic_;
};

// HKDF-SHA-256 with the chaining key as salt and empty info, cut into numOutputs keys of 32 bytes.
std::vector<platform::ChaChaPoly::Key> noiseHKDF(const platform::Sha256Digest& ck, ByteView ikm,
                                                 std::size_t numOutputs);

class NoiseHandshake {
public:
    // Where ephemeral keys come from; tests inject fixed keys to reproduce published vectors.
    using EphemeralKeySource = std::function<platform::X25519PrivateKey()>;

    static constexpr std::string_view protocolName = "Noise_XX_25519_ChaChaPoly_SHA256";

    NoiseHandshake(NoiseRole role, const platform::X25519PrivateKey& staticKey, ByteView prologue,
                   EphemeralKeySource ephemeralKeySource = &platform::X25519PrivateKey::generate);

    Bytes writeMessage(ByteView payload);
    Bytes readMessage(ByteView message);
    NoiseTransport finalize() &&;

    NoiseRole role() const noexcept { return role_; }
    bool isComplete() const noexcept { return done_; }
    const platform::Sha256Digest& handshakeHash() const noexcept { return h_; }
    std::optional<platform::X25519PublicKey> remoteStaticPublicKey() const { return remoteStatic_; }

private:
    class Reader;

    void mixHash(ByteView data);
    void mixKey(ByteView inputKeyMaterial);
    void mixDH(const platform::X25519PrivateKey& own, const platform::X25519PublicKey& peer);
    Bytes encryptAndHash(ByteView plaintext);
    Bytes decryptAndHash(ByteView ciphertext);

    void writeE(Bytes& out);
    void writeS(Bytes& out);
    void readE(Reader& in);
    void readS(Reader& in);
    void checkStep(bool valid, std::string_view op) const;

    NoiseRole role_;
    platform::X25519PrivateKey staticKey_;
    EphemeralKeySource ephemeralKeySource_;
    std::optional<platform::X25519PrivateKey> ephemeral_;
    std::optional<platform::X25519PublicKey> remoteEphemeral_;
    std::optional<platform::X25519PublicKey> remoteStatic_;
    platform::Sha256Digest h_{};
    platform::Sha256Digest ck_{};
    CipherState cipher_;
    std::int64_t step_ = 0;
    bool done_ = false;
    bool finalized_ = false;
};

}  // namespace fernlatch
