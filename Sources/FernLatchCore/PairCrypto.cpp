/*
 * Implements the pairing cryptography. deriveAEADKey stretches the pairing secret with HKDF into a
 * ChaCha20-Poly1305 key. sealIntroduction and openIntroduction lay the box out as one buffer of
 * nonce, ciphertext and tag. confirmationCode derives four bytes from the same secret, salted with
 * both keys and the opened plaintext. decode reads the JSON leniently with per-key fallbacks,
 * requires only the phone key, and peerRecord maps the result into a PeerRecord.
 */
#include "FernLatchCore/PairCrypto.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "FernLatchCore/PairingPayload.h"
#include "Platform/Base64.h"
#include "Platform/Crypto/CryptoError.h"
#include "Platform/Crypto/Digest.h"
#include "Platform/Json.h"

namespace fernlatch {

using nlohmann::json;
using platform::ChaChaPoly;

PairCryptoError PairCryptoError::open(std::string_view reason) {
    return {Case::open, "ChaChaPoly.open failed: " + std::string(reason)};
}

PairCryptoError PairCryptoError::ciphertextTooShort() {
    return {Case::ciphertextTooShort, "wire ciphertext < 16-byte tag"};
}

PairCryptoError PairCryptoError::introDecode(std::string_view reason) {
    return {Case::introDecode, "intro decode: " + std::string(reason)};
}

PairCrypto::Key PairCrypto::deriveAEADKey(ByteView pairingSecret) {
    // The HKDF output length is the key's size, so the copy exactly fills the key. The salt is
    // empty.
    const Bytes derived = platform::hkdfSha256(pairingSecret, {}, asBytes(aeadInfo), std::tuple_size_v<Key>);
    Key key{};
    std::copy(derived.begin(), derived.end(), key.begin());
    return key;
}

Bytes PairCrypto::sealIntroduction(ByteView plaintext, const Key& key) {
    const auto box = ChaChaPoly::seal(key, plaintext);
    // The output is 12 + plaintext + 16 bytes; a 100-byte plaintext seals to 128 bytes.
    Bytes body(box.nonce.begin(), box.nonce.end());
    append(body, box.ciphertext);
    append(body, box.tag);
    return body;
}

Bytes PairCrypto::openIntroduction(ByteView wireBlob, const Key& key) {
    // The smallest accepted body is 28 bytes, which opens to an empty plaintext. A 40-byte body
    // splits into nonce 0–11, ciphertext 12–23 and tag 24–39.
    if (wireBlob.size() < ChaChaPoly::nonceSize + ChaChaPoly::tagSize) throw Error::ciphertextTooShort();
    ChaChaPoly::SealedBox box{};
    const auto tag = wireBlob.last(ChaChaPoly::tagSize);
    std::copy(wireBlob.begin(), wireBlob.begin() + ChaChaPoly::nonceSize, box.nonce.begin());
    box.ciphertext.assign(wireBlob.begin() + ChaChaPoly::nonceSize, tag.begin());
    std::copy(tag.begin(), tag.end(), box.tag.begin());
    try {
        return ChaChaPoly::open(key, box);
    } catch (const platform::CryptoError& error) {
        // Only a failed tag becomes PairCryptoError::open; any other CryptoError is rethrown
        // unchanged.
        if (error.errorCase() != platform::CryptoErrorCase::authenticationFailed) throw;
        throw Error::open(error.what());
    }
}

std::string PairCrypto::confirmationCode(ByteView pairingSecret, ByteView macPubkey, ByteView phonePubkey,
                                         ByteView phoneIntroPlaintext) {
    // Both sides must concatenate the salt in this order, desktop key, phone key, then plaintext,
    // or the codes differ.
    Bytes salt(macPubkey.begin(), macPubkey.end());
    append(salt, phonePubkey);
    append(salt, phoneIntroPlaintext);
    // Four bytes such as 00 01 23 45 read big-endian as 74565 before PairCode::fromNumber formats
    // them.
    const Bytes n = platform::hkdfSha256(pairingSecret, salt, asBytes(confirmInfo), 4);
    return PairCode::fromNumber(readBigEndian32(n));
}

namespace {

std::string textOr(const json& object, const char* key, std::string_view fallback) {
    const auto found = object.find(key);
    // A key that holds a number, null or object also takes the fallback.
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string(fallback);
}

// Any JSON number counts, cut towards zero to a whole one; one beyond 64 bits does not.
std::int64_t integerOr(const json& object, const char* key, std::int64_t fallback) {
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    // A float is truncated before the conversion, so 8080.9 becomes 8080 and -3.7 becomes -3.
    const json whole = found->is_number_float() ? json(std::trunc(found->get<double>())) : *found;
    return platform::jsonInt64(whole).value_or(fallback);
}

}  // namespace

PhoneIntroduction PhoneIntroduction::decode(ByteView plaintext, std::int64_t defaultPort) {
    json document;
    try {
        document = json::parse(plaintext.begin(), plaintext.end());
    } catch (const json::exception& error) {  // parse_error, and out_of_range for numbers that overflow
        throw PairCryptoError::introDecode(platform::jsonErrorText(error));
    }
    // An array or scalar document reads as an empty object, so every key falls back. decode then
    // fails on the empty "peer_pubkey".
    const json object = document.is_object() ? std::move(document) : json::object();

    PhoneIntroduction intro{
        .peer_pubkey = textOr(object, "peer_pubkey", ""),
        .phoneKey = {},
        .peer_hostname = textOr(object, "peer_hostname", missingText),
        .peer_ip = textOr(object, "peer_ip", missingText),
        .peer_port = integerOr(object, "peer_port", defaultPort),
        .peer_subnet = textOr(object, "peer_subnet", missingText),
        .peer_fcm_token = textOr(object, "peer_fcm_token", ""),
        .peer_android = textOr(object, "peer_android", ""),
    };
    const auto key = platform::base64Decode(intro.peer_pubkey);
    // A decode failure and a wrong length are reported the same way, so the phone key is copied
    // only when it fits exactly.
    if (!key || key->size() != intro.phoneKey.size()) {
        throw PairCryptoError::introDecode("\"peer_pubkey\" is not Base64 of a 32-byte public key");
    }
    std::copy(key->begin(), key->end(), intro.phoneKey.begin());
    return intro;
}

PeerRecord PhoneIntroduction::peerRecord(const platform::X25519PublicKey& desktopKey,
                                         std::chrono::system_clock::time_point pairedAt) const {
    // The timestamp is truncated to whole milliseconds. self_pubkey is the Base64 of the desktop's
    // raw key.
    return {
        .peer_pubkey = peer_pubkey,
        .peer_ip = peer_ip,
        .peer_port = peer_port,
        .peer_subnet = peer_subnet,
        .peer_hostname = peer_hostname,
        .peer_mac = {},
        .paired_at_epoch_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(pairedAt.time_since_epoch()).count(),
        .self_pubkey = platform::base64Encode(desktopKey.raw()),
        .peer_fcm_token = peer_fcm_token,
        .peer_android = peer_android,
    };
}

}  // namespace fernlatch
