// The long-term X25519 static key that this desktop proves in every handshake.
//
//     platform::X25519PrivateKey key = KeyVault().loadOrCreate();   // KeyVaultError on failure
//
// The key lives in "noise_static.bin" (its 32 raw bytes, nothing else) inside the program's folder under
// the data home. The first call makes and stores it; every later call reads the same key back. Nothing is
// cached: callers ask afresh whenever they need the key. A file of the wrong length, one that cannot be
// read, and a symbolic link in the key's place (dangling or not) fail the call and are never replaced,
// because a new key would silently unpair every phone.
//
// The key file is private from its first byte (mode 0600, written atomically); a key file found readable
// by others is made 0600 before it is read, with a log line. A folder the vault creates has mode 0700; an
// existing folder keeps its mode. Calls from any thread of this process are
// serialised, so two first calls at once agree on one key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "Platform/Crypto/X25519.h"
#include "Platform/Error.h"

namespace fernlatch {

enum class KeyVaultErrorCase { createDirectory, write, read, malformedKeyMaterial };

class KeyVaultError : public CaseError<KeyVaultErrorCase> {
public:
    using CaseError::CaseError;

    // `description` is the underlying failure's text.
    static KeyVaultError createDirectory(std::string_view description);
    static KeyVaultError write(std::string_view description);
    static KeyVaultError read(std::string_view description);
    static KeyVaultError malformedKeyMaterial(std::int64_t length);
};

class KeyVault {
public:
    using Error = KeyVaultError;

    // The last component of the default folder, platform::applicationSupportDir().
    static constexpr std::string_view defaultDirectoryName = "FernLatch";
    static constexpr std::string_view defaultFileName = "noise_static.bin";

    // Without a folder the vault uses platform::applicationSupportDir() (which throws PathError when
    // there is no home folder). Touches no file.
    explicit KeyVault(std::optional<std::filesystem::path> storeDir = std::nullopt,
                      std::string_view fileName = defaultFileName);

    const std::filesystem::path& filePath() const noexcept { return filePath_; }
    const std::filesystem::path& storeDir() const noexcept { return storeDir_; }

    // The stored key, or a fresh one that has been stored. A failed store returns no key, so the next
    // call starts again. A 32-byte file that the key type refuses throws its platform::CryptoError.
    platform::X25519PrivateKey loadOrCreate() const;

    // Deletes the key file; no file is not an error.
    void wipe() const;

private:
    std::optional<platform::X25519PrivateKey> load() const;
    void store(const platform::X25519PrivateKey& key) const;

    std::filesystem::path storeDir_;
    std::filesystem::path filePath_;
};

}  // namespace fernlatch
