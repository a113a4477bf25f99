/*
 * Implements the Noise XX handshake and the cipher states it hands over for transport. CipherState
 * holds an optional key and a 64-bit counter; CipherSlot is one key and nonce pair taken from it
 * for a single message. NoiseHandshake folds every field into the running hash h_ and every
 * Diffie-Hellman result into the chaining key ck_ over three messages. The calls must alternate by
 * role: the initiator writes, reads, writes; the responder reads, writes, reads. Only after the
 * third message does finalize split ck_ into the two transport ciphers.
 */
#include "FernLatchCore/NoiseXX.h"

#include <algorithm>
#include <limits>
#include <string>

namespace fernlatch {

using platform::ChaChaPoly;
using platform::X25519PrivateKey;
using platform::X25519PublicKey;

std::string_view toString(NoiseRole role) {
    return role == NoiseRole::initiator ? "initiator" : "responder";
}

NoiseError NoiseError::wrongStep(NoiseRole role, std::int64_t step, std::string_view op) {
    return {Case::wrongStep,
            "noise " + std::string(toString(role)) + " cannot " + std::string(op) + " at step " + std::to_string(step)};
}

NoiseError NoiseError::messageTooShort(std::int64_t expected, std::int64_t actual) {
    return {Case::messageTooShort, "noise message too short (expected ≥ " + std::to_string(expected) + ", got " +
                                       std::to_string(actual) + ")"};
}

NoiseError NoiseError::decrypt(std::string_view reason) {
    return {Case::decrypt, "noise decrypt failed: " + std::string(reason)};
}

NoiseError NoiseError::malformedKeyMaterial(std::string_view text) {
    return {Case::malformedKeyMaterial, "noise key material malformed: " + std::string(text)};
}

NoiseError NoiseError::notComplete() {
    return {Case::notComplete, "handshake not complete"};
}

NoiseError NoiseError::alreadyComplete() {
    return {Case::alreadyComplete, "handshake already complete"};
}

NoiseError NoiseError::nonceExhausted() {
    return {Case::nonceExhausted, "noise nonce exhausted"};
}

// MARK: - CipherState

void CipherState::initializeKey(const ChaChaPoly::Key& key) {
    key_ = key;
    nonce_ = 0;
}

// The message must already end with tagSize spare bytes: the front is sealed in place and the tag
// fills that tail. The slot is a value, so the CipherState's counter is not advanced here.
void CipherSlot::encryptInPlace(std::span<std::uint8_t> message, ByteView ad) const {
    const std::span<std::uint8_t> plaintext = message.first(message.size() - ChaChaPoly::tagSize);
    const auto tag = ChaChaPoly::seal(key_, nonce_, ad, plaintext, plaintext.data());
    std::copy(tag.begin(), tag.end(), plaintext.end());
}

std::span<std::uint8_t> CipherSlot::decryptInPlace(std::span<std::uint8_t> message, ByteView ad) const {
    // A message shorter than a tag is refused before anything is decrypted.
    if (message.size() < ChaChaPoly::tagSize) {
        throw NoiseError::messageTooShort(static_cast<std::int64_t>(ChaChaPoly::tagSize),
                                          static_cast<std::int64_t>(message.size()));
    }
    const std::span<std::uint8_t> body = message.first(message.size() - ChaChaPoly::tagSize);
    ChaChaPoly::Tag tag;
    // The tag is the trailing tagSize bytes, copied out so it can be passed apart from the body
    // that is decrypted in place.
    std::copy_n(body.end(), tag.size(), tag.begin());
    if (!ChaChaPoly::open(key_, nonce_, ad, body, tag, body.data())) {
        throw NoiseError::decrypt("authentication failure");
    }
    return body;
}

CipherSlot CipherState::currentSlot() const {
    // A counter of 2^64 - 1 is reserved by the framework; refusing it means a nonce is never reused.
    if (nonce_ == std::numeric_limits<std::uint64_t>::max()) throw NoiseError::nonceExhausted();
    ChaChaPoly::Nonce nonce{};
    // The nonce is four zero bytes, then the counter little-endian. For example, counter 1 sets
    // byte 4 to 1 and leaves every other byte zero.
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(nonce_ >> (8 * i));
    // Before initializeKey the key is empty, and value() throws std::bad_optional_access.
    return {key_.value(), nonce};
}

// Reserves the current nonce and advances at once, so a slot used later still gets a nonce no
// other message shares.
CipherSlot CipherState::takeSlot() {
    CipherSlot slot = currentSlot();
    ++nonce_;
    return slot;
}

// Deciphers only the first byte at the current nonce, without authenticating it or consuming the
// nonce. The message must not be empty.
std::uint8_t CipherState::peekNext(ByteView message) const {
    const CipherSlot slot = currentSlot();
    return ChaChaPoly::peekFirstByte(slot.key_, slot.nonce_, message.front());
}

Bytes CipherState::encryptWithAD(Bytes plaintext, ByteView ad) {
    // Until the first mixKey there is no key, so the bytes pass through unchanged and take no tag,
    // as the first message's payload does.
    if (!key_) return plaintext;
    plaintext.resize(plaintext.size() + ChaChaPoly::tagSize);
    encryptInPlace(plaintext, ad);
    return plaintext;
}

Bytes CipherState::decryptWithAD(Bytes ciphertext, ByteView ad) {
    if (!key_) return ciphertext;
    // On an authentication failure this throws before the counter moves, so the nonce stays
    // unused.
    ciphertext.resize(decryptInPlace(ciphertext, ad).size());
    return ciphertext;
}

void CipherState::encryptInPlace(std::span<std::uint8_t> message, ByteView ad) {
    currentSlot().encryptInPlace(message, ad);
    ++nonce_;
}

std::span<std::uint8_t> CipherState::decryptInPlace(std::span<std::uint8_t> message, ByteView ad) {
    const std::span<std::uint8_t> body = currentSlot().decryptInPlace(message, ad);
    ++nonce_;
    return body;
}

// MARK: - Key derivation

std::vector<ChaChaPoly::Key> noiseHKDF(const platform::Sha256Digest& ck, ByteView ikm, std::size_t numOutputs) {
    // One HKDF-SHA256 output of 32 × numOutputs bytes is split in order. For example, numOutputs 2
    // gives 64 bytes: bytes 0–31 become keys[0] and bytes 32–63 become keys[1].
    const Bytes okm = platform::hkdfSha256(ikm, ck, {}, 32 * numOutputs);
    std::vector<ChaChaPoly::Key> keys(numOutputs);
    for (std::size_t i = 0; i < numOutputs; ++i) {
        std::copy_n(okm.begin() + static_cast<std::ptrdiff_t>(32 * i), 32, keys[i].begin());
    }
    return keys;
}

// MARK: - Handshake

// A cursor over one incoming handshake message.
class NoiseHandshake::Reader {
public:
    explicit Reader(ByteView message) : message_(message) {}

    // Throws with the needed count and what remains; the offset does not move.
    ByteView take(std::size_t count) {
        if (remaining() < count) {
            throw NoiseError::messageTooShort(static_cast<std::int64_t>(count), static_cast<std::int64_t>(remaining()));
        }
        auto part = message_.subspan(offset_, count);
        offset_ += count;
        return part;
    }

    // Takes the whole remainder, possibly empty, as the message's payload.
    ByteView rest() {
        auto part = message_.subspan(offset_);
        offset_ = message_.size();
        return part;
    }

private:
    std::size_t remaining() const { return message_.size() - offset_; }

    ByteView message_;
    std::size_t offset_ = 0;
};

NoiseHandshake::NoiseHandshake(NoiseRole role, const X25519PrivateKey& staticKey, ByteView prologue,
                               EphemeralKeySource ephemeralKeySource)
    : role_(role), staticKey_(staticKey), ephemeralKeySource_(std::move(ephemeralKeySource)) {
    static_assert(protocolName.size() == 32, "the protocol name is used as the initial hash unpadded");
    // The 32-byte name is the initial hash as is, and the chaining key starts equal to it. The
    // prologue then enters h_, so peers with different prologues fail at the first encrypted
    // field, where h_ is the associated data.
    std::copy(protocolName.begin(), protocolName.end(), h_.begin());
    ck_ = h_;
    mixHash(prologue);
}

void NoiseHandshake::mixHash(ByteView data) {
    h_ = platform::Sha256().update(h_).update(data).finalize();
}

void NoiseHandshake::mixKey(ByteView inputKeyMaterial) {
    // The first output replaces the chaining key; the second becomes the cipher key, with its
    // counter reset to 0.
    auto keys = noiseHKDF(ck_, inputKeyMaterial, 2);
    std::copy(keys[0].begin(), keys[0].end(), ck_.begin());
    cipher_.initializeKey(keys[1]);
}

void NoiseHandshake::mixDH(const X25519PrivateKey& own, const X25519PublicKey& peer) {
    auto secret = own.sharedSecret(peer);
    mixKey(secret);
}

Bytes NoiseHandshake::encryptAndHash(ByteView plaintext) {
    // The associated data is h_ before this field; the ciphertext, not the plaintext, is then
    // mixed in, so both sides' hashes agree.
    Bytes ciphertext = cipher_.encryptWithAD(Bytes(plaintext.begin(), plaintext.end()), h_);
    mixHash(ciphertext);
    return ciphertext;
}

Bytes NoiseHandshake::decryptAndHash(ByteView ciphertext) {
    Bytes plaintext = cipher_.decryptWithAD(Bytes(ciphertext.begin(), ciphertext.end()), h_);
    mixHash(ciphertext);
    return plaintext;
}

void NoiseHandshake::writeE(Bytes& out) {
    // Each writeE draws a fresh ephemeral from the injected source.
    ephemeral_ = ephemeralKeySource_();
    const auto& raw = ephemeral_->publicKey().raw();
    append(out, raw);
    mixHash(raw);
}

void NoiseHandshake::writeS(Bytes& out) {
    append(out, encryptAndHash(staticKey_.publicKey().raw()));
}

void NoiseHandshake::readE(Reader& in) {
    auto raw = in.take(32);
    remoteEphemeral_ = X25519PublicKey::fromRaw(raw);
    mixHash(raw);
}

void NoiseHandshake::readS(Reader& in) {
    // By the time s is read, the cipher always has a key, so 32 bytes plus a tag are taken. An
    // unkeyed cipher would return all the bytes, and the length check would refuse them.
    Bytes plain = decryptAndHash(in.take(32 + ChaChaPoly::tagSize));
    if (plain.size() != 32) {
        throw NoiseError::malformedKeyMaterial("expected 32 plaintext bytes, got " + std::to_string(plain.size()));
    }
    remoteStatic_ = X25519PublicKey::fromRaw(plain);
}

void NoiseHandshake::checkStep(bool valid, std::string_view op) const {
    // A finished handshake reports alreadyComplete before any wrong-step check.
    if (done_) throw NoiseError::alreadyComplete();
    if (!valid) throw NoiseError::wrongStep(role_, step_, op);
}

Bytes NoiseHandshake::writeMessage(ByteView payload) {
    const bool initiator = role_ == NoiseRole::initiator;
    // The initiator writes at steps 0 and 2, the responder at step 1.
    checkStep(initiator ? (step_ == 0 || step_ == 2) : step_ == 1, "writeMessage");
    Bytes out;
    switch (step_) {
    case 0:  // -> e
        writeE(out);
        break;
    case 1:  // <- e, ee, s, es
        writeE(out);
        // The responder mixes ee and then es (its static key with the initiator's ephemeral). The
        // initiator's readMessage mixes the same two secrets from its own keys, in the same order.
        mixDH(*ephemeral_, *remoteEphemeral_);
        writeS(out);
        mixDH(staticKey_, *remoteEphemeral_);
        break;
    default:  // -> s, se
        writeS(out);
        // se: the initiator's static key with the responder's ephemeral, matched by the
        // responder's ephemeral and remoteStatic_ when it reads.
        mixDH(staticKey_, *remoteEphemeral_);
        break;
    }
    append(out, encryptAndHash(payload));
    // After the third message step_ is 3, and every further read or write throws alreadyComplete.
    if (step_ == 2) done_ = true;
    ++step_;
    return out;
}

Bytes NoiseHandshake::readMessage(ByteView message) {
    const bool initiator = role_ == NoiseRole::initiator;
    checkStep(initiator ? step_ == 1 : (step_ == 0 || step_ == 2), "readMessage");
    Reader in(message);
    switch (step_) {
    case 0:  // -> e
        readE(in);
        break;
    case 1:  // <- e, ee, s, es
        readE(in);
        mixDH(*ephemeral_, *remoteEphemeral_);
        readS(in);
        mixDH(*ephemeral_, *remoteStatic_);
        break;
    default:  // -> s, se
        readS(in);
        mixDH(*ephemeral_, *remoteStatic_);
        break;
    }
    // Once keyed, even an empty payload must carry a tag; at step 0 the payload arrives in clear.
    Bytes payload = decryptAndHash(in.rest());
    if (step_ == 2) done_ = true;
    ++step_;
    return payload;
}

NoiseTransport NoiseHandshake::finalize() && {
    if (finalized_) throw NoiseError::alreadyComplete();
    // Both the third message and a known remote static key are needed before the split.
    if (!done_ || !remoteStatic_) throw NoiseError::notComplete();
    // Empty input key material yields the two transport keys. The chaining key is then zeroed and
    // the handshake marked finalized, so a second finalize throws.
    auto keys = noiseHKDF(ck_, {}, 2);
    finalized_ = true;
    ck_ = {};
    CipherState first, second;
    first.initializeKey(keys[0]);
    second.initializeKey(keys[1]);
    // The responder receives the two ciphers in swapped order, so the two sides' pairs mirror each
    // other.
    if (role_ == NoiseRole::initiator) return NoiseTransport(first, second, h_, *remoteStatic_);
    return NoiseTransport(second, first, h_, *remoteStatic_);
}

}  // namespace fernlatch
