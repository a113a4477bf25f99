#include "FernLatchCore/KeyVault.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <tuple>

#include "Platform/Bytes.h"
#include "Platform/Paths.h"
#include "Platform/SecureFile.h"

namespace fernlatch {

namespace fs = std::filesystem;
using platform::FileError;
using platform::SecureFile;
using platform::X25519PrivateKey;

namespace {

constexpr std::size_t keyLength = std::tuple_size_v<platform::X25519Raw>;

// Held across load-generate-store, so that two first calls in this process cannot each store a key and
// hand out different ones.
std::mutex& vaultMutex() {
    static std::mutex mutex;
    return mutex;
}

// Key bytes read from the file are erased before their buffer is freed, whatever way the scope is left.
class ErasedOnExit {
public:
    explicit ErasedOnExit(Bytes& bytes) : bytes_(bytes) {}
    ~ErasedOnExit() {
        volatile std::uint8_t* data = bytes_.data();
        for (std::size_t i = 0; i < bytes_.size(); ++i) data[i] = 0;
    }
    ErasedOnExit(const ErasedOnExit&) = delete;
    ErasedOnExit& operator=(const ErasedOnExit&) = delete;

private:
    Bytes& bytes_;
};

// As the file system sees it: a path that names nothing, or runs through a non-folder, holds no file.
bool fileExists(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

}  // namespace

KeyVaultError KeyVaultError::createDirectory(std::string_view description) {
    return {Case::createDirectory, "could not create vault directory: " + std::string(description)};
}

KeyVaultError KeyVaultError::write(std::string_view description) {
    return {Case::write, "vault write failed: " + std::string(description)};
}

KeyVaultError KeyVaultError::read(std::string_view description) {
    return {Case::read, "vault read failed: " + std::string(description)};
}

KeyVaultError KeyVaultError::malformedKeyMaterial(std::int64_t length) {
    return {Case::malformedKeyMaterial,
            "stored key has wrong length " + std::to_string(length) + " (want " + std::to_string(keyLength) + ")"};
}

KeyVault::KeyVault(std::optional<fs::path> directoryURL, std::string_view fileName)
    : directoryURL_(directoryURL ? std::move(*directoryURL) : platform::applicationSupportDir()),
      fileURL_(directoryURL_ / fileName) {}

X25519PrivateKey KeyVault::loadOrCreate() const {
    std::lock_guard lock(vaultMutex());
    if (auto stored = load()) return *stored;
    X25519PrivateKey fresh = X25519PrivateKey::generate();
    store(fresh);
    return fresh;
}

void KeyVault::wipe() const {
    std::lock_guard lock(vaultMutex());
    std::error_code error;
    fs::remove(fileURL_, error);
    if (error) throw Error::write("cannot remove " + fileURL_.string() + ": " + error.message());
}

std::optional<X25519PrivateKey> KeyVault::load() const {
    if (!fileExists(fileURL_)) return std::nullopt;
    Bytes bytes;
    try {
        bytes = SecureFile::readAll(fileURL_);
    } catch (const FileError& error) {
        throw Error::read(error.what());
    }
    ErasedOnExit erase(bytes);
    if (bytes.size() != keyLength) throw Error::malformedKeyMaterial(static_cast<std::int64_t>(bytes.size()));
    return X25519PrivateKey::fromRaw(bytes);
}

void KeyVault::store(const X25519PrivateKey& key) const {
    try {
        SecureFile::ensurePrivateDirectory(directoryURL_);
    } catch (const FileError& error) {
        throw Error::createDirectory(error.what());
    }
    try {
        SecureFile::writeAtomically(fileURL_, key.raw());
    } catch (const FileError& error) {
        throw Error::write(error.what());
    }
}

}  // namespace fernlatch
