// The cryptography of the phone's introduction: the key both sides derive from the pairing secret, the
// sealed introduction, the decoded introduction and the four-digit confirmation code.
//
//     auto key = PairCrypto::deriveAEADKey(secret);
//     Bytes body = PairCrypto::sealIntroduction(plaintext, key);       // the phone's side
//     Bytes plaintext = PairCrypto::openIntroduction(body, key);       // the listener's side
//     auto intro = PhoneIntroduction::decode(plaintext, payload.peer_port);
//     std::string code = PairCrypto::confirmationCode(secret, macKey.raw(), intro.phoneKey, plaintext);
//     store.upsertReplacingStale(intro.peerRecord(macKey, std::chrono::system_clock::now()));   // confirmed
//
// A sealed introduction is nonce (12) ‖ ciphertext ‖ tag (16), ChaCha20-Poly1305 without associated data
// under HKDF-SHA-256(secret, no salt, "fernlatch.pair.aead.v1"). Only a phone that read the payload can
// make one that opens, and a wrong secret on either side shows up as a tag that does not verify.
//
// The confirmation code covers the secret, both public keys and the introduction exactly as it was
// decrypted, so both screens show the same digits only when both sides saw the same bytes. Pass the
// plaintext as opened, never a re-serialisation. An introduction without a usable phone key is refused
// by decode() before any code is computed.
//
// Pure functions apart from the random nonce; any thread may call them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "FernLatchCore/PeerRecord.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/ChaChaPoly.h"
#include "Platform/Crypto/X25519.h"
#include "Platform/Error.h"

namespace fernlatch {

enum class PairCryptoErrorCase {
    open,                // the tag did not verify
    ciphertextTooShort,  // a body too short for nonce and tag
    introDecode,         // the opened introduction is not JSON or carries no usable phone key
};

class PairCryptoError : public CaseError<PairCryptoErrorCase> {
public:
    using CaseError::CaseError;

    // `reason` is the cipher's own description of the failure.
    static PairCryptoError open(std::string_view reason);
    static PairCryptoError ciphertextTooShort();
    static PairCryptoError introDecode(std::string_view reason);
};

struct PairCrypto {
    using Error = PairCryptoError;
    using Key = platform::ChaChaPoly::Key;

    static constexpr std::string_view aeadInfo = "fernlatch.pair.aead.v1";
    static constexpr std::string_view confirmInfo = "fernlatch.pair.confirm.v1";

    static Key deriveAEADKey(ByteView pairingSecret);

    // Under a fresh random nonce; throws platform::CryptoError when the random source fails.
    static Bytes sealIntroduction(ByteView plaintext, const Key& key);

    // Throws ciphertextTooShort for a body under 28 bytes and open when the tag does not verify.
    static Bytes openIntroduction(ByteView wireBlob, const Key& key);

    // HKDF-SHA-256(secret, salt = macPubkey ‖ phonePubkey ‖ plaintext, confirmInfo) to 4 bytes, read
    // big-endian, mod 10000, as four digits.
    static std::string confirmationCode(ByteView pairingSecret, ByteView macPubkey, ByteView phonePubkey,
                                        ByteView phoneIntroPlaintext);
};

// The phone's introduction as the pairing controller uses it. Field names are the JSON keys.
struct PhoneIntroduction {
    static constexpr std::string_view missingText = "\u2014";  // "—", for a missing host name, address or subnet

    std::string peer_pubkey;  // Base64 of phoneKey, as sent
    platform::X25519Raw phoneKey{};
    std::string peer_hostname;
    std::string peer_ip;
    std::int64_t peer_port = 0;
    std::string peer_subnet;
    std::string peer_fcm_token;  // empty when none was sent
    std::string peer_android;    // empty when none was sent

    bool operator==(const PhoneIntroduction&) const = default;

    // Reads the opened introduction. A document that is not an object reads as an empty one; a key that
    // is missing or of another type takes its default: missingText for host name, address and subnet,
    // `defaultPort` for the port (a fractional number is cut to a whole one), empty text for the token
    // and the Android version. "peer_pubkey" alone is required, as padded standard Base64 of exactly 32
    // bytes. Throws introDecode for text that is not JSON and for a missing or unusable key.
    static PhoneIntroduction decode(ByteView plaintext, std::int64_t defaultPort);

    // The phone's record for the peer store once the user confirmed the code: the introduction's facts
    // (its token and Android version included), no hardware address (an introduction carries none),
    // paired at `pairedAt` in whole milliseconds since 1970, with `desktopKey` as the key of this
    // desktop the phone was paired with.
    PeerRecord peerRecord(const platform::X25519PublicKey& desktopKey,
                          std::chrono::system_clock::time_point pairedAt) const;
};

}  // namespace fernlatch
