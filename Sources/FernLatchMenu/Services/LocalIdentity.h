// This computer as its phones know it: the static key every handshake proves, the prologue every handshake
// mixes in, and the rule of which paired phones it may talk to. AppState owns the one identity of the
// program; every service that connects to a phone asks it rather than the key vault.
//
//     const platform::X25519PrivateKey key = appState.identity().key();   // KeyVaultError when it can't load
//     sendOneOff(message, phone, key, LocalIdentity::prologue(), timings);
//     if (!LocalIdentity::pairedWith(phone, identity.publicKeyBase64())) ...   // the phone knows another key
//
// The key is read from the vault at the first call that succeeds and kept for the life of the process, so
// a key file changed under the running program changes nothing until the next start. A failed load keeps
// nothing: the next call tries again. Any thread; calls are serialised.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "FernLatchCore/KeyVault.h"
#include "FernLatchCore/PeerRecord.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"

namespace fernlatch::menu {

class LocalIdentity {
public:
    // `vault` must outlive the identity.
    explicit LocalIdentity(const KeyVault& vault) : vault_(vault) {}

    LocalIdentity(const LocalIdentity&) = delete;
    LocalIdentity& operator=(const LocalIdentity&) = delete;

    // Throws what the vault throws when the key cannot be loaded.
    platform::X25519PrivateKey key() const;
    // Base64 of the public key, as phones store it; throws as key() does.
    std::string publicKeyBase64() const;

    // The bytes every handshake with a phone starts from, whichever side connects; the phone uses the same.
    static const Bytes& prologue();

    // The phone was paired with the key whose Base64 is `ownKey`, or did not say with which.
    static bool pairedWith(const PeerRecord& phone, const std::string& ownKey);

    // Where the key lives; the send journal is kept beside it.
    const KeyVault& vault() const { return vault_; }

private:
    const KeyVault& vault_;
    mutable std::mutex lock_;
    mutable std::optional<platform::X25519PrivateKey> key_;  // under lock_
};

}  // namespace fernlatch::menu
