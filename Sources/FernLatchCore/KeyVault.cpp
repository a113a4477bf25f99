#include "FernLatchCore/KeyVault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <tuple>

#include "Platform/Bytes.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Log.h"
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

const platform::Logger logger("keyvault");

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

std::string readFailure(const fs::path& path, std::string_view reason) {
    return "cannot read " + path.string() + ": " + std::string(reason);
}

// The key file's bytes, or nothing when no file bears the path (a path through a non-folder bears none).
// A link in the key's place is refused, dangling or not: replacing it with a new key would unpair every
// phone, and reading through it would take a key from wherever it points. A key file that others may read
// is made private before it is read.
std::optional<Bytes> readKeyFile(const fs::path& path) {
    // O_NONBLOCK keeps a planted pipe from blocking the open; it changes nothing for a regular file.
    const platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen()) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return std::nullopt;
        throw KeyVaultError::read(readFailure(path, error == ELOOP ? "it is a symbolic link" : systemReason(error)));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throw KeyVaultError::read(readFailure(path, systemReason(errno)));
    if (!S_ISREG(status.st_mode)) {
        throw KeyVaultError::read(
            readFailure(path, S_ISDIR(status.st_mode) ? systemReason(EISDIR) : "not a regular file"));
    }
    if ((status.st_mode & 077) != 0) {
        if (::fchmod(file.get(), 0600) != 0) throw KeyVaultError::read(readFailure(path, systemReason(errno)));
        logger.info("the key file was readable by others; it is private now: " + path.string());
    }
    // One byte more than the file claims, so that a file that grew meanwhile still reads as too long.
    Bytes bytes(static_cast<std::size_t>(status.st_size) + 1);
    const ssize_t count = file.readFull(bytes);
    if (count < 0) {
        const int error = errno;
        ErasedOnExit erase(bytes);
        throw KeyVaultError::read(readFailure(path, systemReason(error)));
    }
    bytes.resize(static_cast<std::size_t>(count));
    return std::optional<Bytes>(std::move(bytes));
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

KeyVault::KeyVault(std::optional<fs::path> storeDir, std::string_view fileName)
    : storeDir_(storeDir ? std::move(*storeDir) : platform::applicationSupportDir()), filePath_(storeDir_ / fileName) {}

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
    fs::remove(filePath_, error);
    if (error) throw Error::write("cannot remove " + filePath_.string() + ": " + error.message());
}

std::optional<X25519PrivateKey> KeyVault::load() const {
    std::optional<Bytes> stored = readKeyFile(filePath_);
    if (!stored) return std::nullopt;
    Bytes& bytes = *stored;
    ErasedOnExit erase(bytes);
    if (bytes.size() != keyLength) throw Error::malformedKeyMaterial(static_cast<std::int64_t>(bytes.size()));
    return X25519PrivateKey::fromRaw(bytes);
}

void KeyVault::store(const X25519PrivateKey& key) const {
    try {
        SecureFile::ensurePrivateDirectory(storeDir_);
    } catch (const FileError& error) {
        throw Error::createDirectory(error.what());
    }
    try {
        SecureFile::writeAtomically(filePath_, key.raw());
    } catch (const FileError& error) {
        throw Error::write(error.what());
    }
}

}  // namespace fernlatch
