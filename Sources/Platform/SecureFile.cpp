#include "Platform/SecureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#include "Platform/FileDescriptor.h"
#include "Platform/Folder.h"

namespace fernlatch::platform {

namespace fs = std::filesystem;

namespace {

constexpr mode_t privateFolderMode = 0700;
constexpr mode_t privateFileMode = 0600;
// Names are random, so a clash is all but impossible; the bound only stops a loop on a folder that
// answers EEXIST to everything.
constexpr int temporaryNameAttempts = 100;
// How much of the target's name a temporary name repeats.
constexpr std::size_t temporaryNameStart = 32;

FileError fileError(std::string_view action, const fs::path& path, int error) {
    return FileError(
        error == ENOENT ? FileErrorCase::notFound : FileErrorCase::io,
        "cannot " + std::string(action) + " " + path.string() + ": " + std::generic_category().message(error));
}

std::function<std::string()>& temporarySuffixOverride() {
    static std::function<std::string()> source;
    return source;
}

std::string randomSuffix() {
    static constexpr std::string_view characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, characters.size() - 1);
    std::string suffix(6, ' ');
    for (char& c : suffix) c = characters[pick(device)];
    return suffix;
}

std::string temporarySuffix() {
    auto& source = temporarySuffixOverride();
    return source ? source() : randomSuffix();
}

// The hidden file a write goes through; removed unless it was renamed over the target.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& target) : target_(target), fd_(createExclusively()) {
        // The umask may have taken bits from the owner's; nothing has been written yet.
        if (::fchmod(fd_.get(), privateFileMode) != 0) {
            int error = errno;
            ::unlink(path_.c_str());
            throw failure(error);
        }
    }

    ~TemporaryFile() {
        if (!renamed_) ::unlink(path_.c_str());
    }

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void writeAll(ByteView bytes) {
        if (int error = fd_.writeAll(bytes); error != 0) throw failure(error);
    }

    void replaceTarget(SecureFile::Durability durability) {
        if (durability == SecureFile::Durability::flushed && ::fsync(fd_.get()) != 0) throw failure(errno);
        if (fd_.close() != 0) throw failure(errno);
        if (::rename(path_.c_str(), target_.c_str()) != 0) throw failure(errno);
        renamed_ = true;
    }

private:
    // Sets path_ to the name it created: a dot, the start of the target's name, a dot and the random
    // part. Short, so that it fits wherever the target's name fits.
    int createExclusively() {
        std::string prefix = ".";
        prefix += target_.filename().string().substr(0, temporaryNameStart);
        prefix += '.';
        for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
            path_ = target_.parent_path() / (prefix + temporarySuffix());
            int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, privateFileMode);
            if (fd >= 0) return fd;
            if (errno != EEXIST) throw failure(errno);
        }
        throw failure(EEXIST);
    }

    FileError failure(int error) const { return fileError("write", target_, error); }

    fs::path target_;
    fs::path path_;
    FileDescriptor fd_;
    bool renamed_ = false;
};

bool isDirectory(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A pipe or a device where a file of ours should be would block the thread that reads or writes it for
// good: the open never waits, and anything but a regular file is refused.
void requireRegular(const FileDescriptor& fd, std::string_view action, const fs::path& file) {
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw fileError(action, file, errno);
    if (S_ISDIR(status.st_mode)) throw fileError(action, file, EISDIR);
    if (!S_ISREG(status.st_mode)) {
        throw FileError(FileErrorCase::io,
                        "cannot " + std::string(action) + " " + file.string() + ": not a regular file");
    }
}

FileDescriptor openForReading(const fs::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // A path through something that is not a folder leads to no file to read, as a missing name does.
    if (!fd.isOpen()) {
        const int error = errno;
        if (error == ENOTDIR) {
            throw FileError(FileErrorCase::notFound,
                            "cannot read " + file.string() + ": " + std::generic_category().message(error));
        }
        throw fileError("read", file, error);
    }
    requireRegular(fd, "read", file);
    return fd;
}

// Fills content[size…] as far as the file goes; returns the new size.
std::size_t readInto(const FileDescriptor& fd, const fs::path& file, Bytes& content, std::size_t size) {
    const ssize_t count = fd.readFull(std::span(content).subspan(size));
    if (count < 0) throw fileError("read", file, errno);
    return size + static_cast<std::size_t>(count);
}

}  // namespace

void SecureFile::ensurePrivateDirectory(const fs::path& folder) {
    auto create = [&] { return ::mkdir(folder.c_str(), privateFolderMode) == 0; };
    bool created = create();
    int error = errno;
    if (!created && error == ENOENT) {
        fs::path parent = folder.parent_path();
        if (!parent.empty() && parent != folder) {
            ensurePrivateDirectory(parent);
            created = create();
            error = errno;
        }
    }
    if (created) {
        // mkdir's mode passes through the umask; the folder must be exactly 0700.
        if (::chmod(folder.c_str(), privateFolderMode) == 0) return;
        error = errno;
    } else if (error == EEXIST) {
        if (isDirectory(folder)) return;
        error = ENOTDIR;
    }
    throw fileError("create folder", folder, error);
}

void SecureFile::writeAtomically(const fs::path& file, ByteView bytes, Durability durability) {
    if (file.has_parent_path()) ensurePrivateDirectory(file.parent_path());
    TemporaryFile temporary(file);
    temporary.writeAll(bytes);
    temporary.replaceTarget(durability);
}

namespace {

constexpr int appendFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Adds `bytes` to `file` opened by `fd` for append() (named `file` in errors).
void appendOpened(const FileDescriptor& fd, const fs::path& file, ByteView bytes) {
    if (!fd.isOpen()) throw fileError("write", file, errno);
    requireRegular(fd, "write", file);
    // The umask may have taken bits from the owner's when the file was created.
    if (::fchmod(fd.get(), privateFileMode) != 0) throw fileError("write", file, errno);
    if (int error = fd.writeAll(bytes); error != 0) throw fileError("write", file, error);
}

}  // namespace

void SecureFile::append(const fs::path& file, ByteView bytes) {
    if (file.has_parent_path()) ensurePrivateDirectory(file.parent_path());
    appendOpened(FileDescriptor(::open(file.c_str(), appendFlags, privateFileMode)), file, bytes);
}

void SecureFile::append(const Folder& folder, std::string_view name, ByteView bytes) {
    appendOpened(folder.openEntry(name, appendFlags, privateFileMode), folder.path() / name, bytes);
}

Bytes SecureFile::readAll(const fs::path& file) {
    const FileDescriptor fd = openForReading(file);
    struct stat status {};
    // One byte more than the expected size, so that the end is seen without growing the buffer.
    std::size_t capacity = 1;
    if (::fstat(fd.get(), &status) == 0) capacity += static_cast<std::size_t>(status.st_size);
    Bytes content(std::max<std::size_t>(capacity, 4096));
    std::size_t size = readInto(fd, file, content, 0);
    // A buffer filled to the end may not have reached the end of the file.
    while (size == content.size()) {
        content.resize(content.size() * 2);
        size = readInto(fd, file, content, size);
    }
    content.resize(size);
    return content;
}

Bytes SecureFile::readPrefix(const fs::path& file, std::size_t limit) {
    Bytes content(limit);
    content.resize(readInto(openForReading(file), file, content, 0));
    return content;
}

std::optional<SecureFile::TemporaryName> SecureFile::temporaryName(std::string_view name) {
    constexpr std::size_t suffixLength = 6;
    if (name.size() < 1 + 1 + 1 + suffixLength || !name.starts_with('.')) return std::nullopt;
    const std::string_view suffix = name.substr(name.size() - suffixLength);
    if (name[name.size() - suffixLength - 1] != '.' ||
        !std::ranges::all_of(suffix, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
        return std::nullopt;
    }
    const std::string_view start = name.substr(1, name.size() - suffixLength - 2);
    if (start.size() > temporaryNameStart) return std::nullopt;
    return TemporaryName{std::string(start), start.size() < temporaryNameStart};
}

namespace detail {
void setTemporarySuffixSourceForTesting(std::function<std::string()> source) {
    temporarySuffixOverride() = std::move(source);
}
}  // namespace detail

}  // namespace fernlatch::platform
