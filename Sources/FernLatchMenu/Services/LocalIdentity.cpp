/*
 * Loads the key lazily under a lock, caching it only once the vault returns, and exposes the fixed
 * prologue and the pairing rule.
 */
#include "FernLatchMenu/Services/LocalIdentity.h"

#include "FernLatchCore/NoiseXX.h"
#include "Platform/Base64.h"

namespace fernlatch::menu {

platform::X25519PrivateKey LocalIdentity::key() const {
    std::lock_guard guard(lock_);
    if (!key_) key_ = vault_.loadOrCreate();
    return *key_;
}

std::string LocalIdentity::publicKeyBase64() const {
    return platform::base64Encode(key().publicKey().raw());
}

const Bytes& LocalIdentity::prologue() {
    static const Bytes bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end());
    return bytes;
}

bool LocalIdentity::pairedWith(const PeerRecord& phone, const std::string& ownKey) {
    // An empty stored key counts as a match.
    return phone.self_pubkey.empty() || phone.self_pubkey == ownKey;
}

}  // namespace fernlatch::menu
