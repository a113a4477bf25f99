#include "Platform/Crypto/CryptoError.h"

#include <initializer_list>
#include <string>

#include "Platform/Crypto/OpenSsl.h"

namespace fernlatch::platform {

namespace {

std::string concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (auto part : parts) text += part;
    return text;
}

}  // namespace

CryptoError CryptoError::x25519KeyLength(std::string_view which, std::size_t length) {
    return {Case::invalidKey, concat({"X25519 ", which, " key must be 32 bytes, not ", std::to_string(length)})};
}

CryptoError CryptoError::ed25519KeyLength(std::size_t length) {
    return {Case::invalidKey, concat({"Ed25519 public key must be 32 bytes, not ", std::to_string(length)})};
}

CryptoError CryptoError::rsaKeyImport(std::string_view reason) {
    return {Case::invalidKey, concat({rsaKeyImportPrefix, reason})};
}

CryptoError CryptoError::rsaKeyNotRsa() {
    return rsaKeyImport("not an RSA key");
}

CryptoError CryptoError::rsaKeyTrailingBytes() {
    return rsaKeyImport("bytes after the end of the key");
}

CryptoError CryptoError::agreementFailed(std::string_view reason) {
    return {Case::agreementFailed, concat({"X25519 key agreement failed: ", reason})};
}

CryptoError CryptoError::allZeroSecret() {
    return agreementFailed("all-zero shared secret (low-order peer key)");
}

CryptoError CryptoError::authenticationFailed() {
    return {Case::authenticationFailed, "ChaCha20-Poly1305 authentication failed"};
}

CryptoError CryptoError::randomFailed(int status) {
    // fillSecureRandom hands OpenSSL's 32-bit error code over as an int; -1 means none was queued.
    auto reason = status == -1 ? std::string("unknown") : openssl::errorReason(static_cast<unsigned int>(status));
    return {Case::randomFailed, concat({"secure random source failed: ", reason})};
}

CryptoError CryptoError::cannotSignPkcs1v15Sha256() {
    return {Case::signingFailed, "RSA key cannot make PKCS#1 v1.5 SHA-256 signatures"};
}

CryptoError CryptoError::signingFailed(std::string_view reason) {
    return {Case::signingFailed, concat({"RSA signing failed: ", reason})};
}

CryptoError CryptoError::libraryFailure(std::string_view operation, std::string_view reason) {
    return {Case::libraryFailure, concat({operation, " failed: ", reason})};
}

}  // namespace fernlatch::platform
