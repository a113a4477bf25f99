#include "Share/BatchStaging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "Platform/Bytes.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Log.h"
#include "Platform/SecureFile.h"
#include "Platform/UnicodeText.h"
#include "Platform/Uuid.h"
#include "Share/ShareError.h"

namespace fernlatch::share {

namespace fs = std::filesystem;
using platform::FileDescriptor;

namespace {

constexpr mode_t copyMode = 0600;
constexpr std::size_t copyBufferSize = 1 << 20;

const platform::Logger& log() {
    static const platform::Logger logger("ext");
    return logger;
}

// A failed copy of one file; what() says which file and why.
class CopyFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string reasonText(int error) {
    return std::generic_category().message(error);
}

// The source, open for reading, when it is a regular file reached without a final symbolic link.
FileDescriptor openSource(const fs::path& source) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it changes nothing for a regular file.
    FileDescriptor fd(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const int error = errno;
    struct stat status {};
    if (fd.get() < 0 && error != ELOOP) throw CopyFailure("cannot read " + source.string() + ": " + reasonText(error));
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw CopyFailure("cannot read " + source.string() + ": not a regular file");
    }
    return fd;
}

// Creates the first free name for `preferred` in `folder`, exclusively and private; sets `name` to it.
FileDescriptor claimDestination(const fs::path& folder, const std::string& preferred, std::string& name) {
    for (int n = 1;; ++n) {
        name = n == 1 ? preferred : numberedName(preferred, n);
        if (name == ShareOutbox::manifestName) continue;
        const fs::path destination = folder / name;
        FileDescriptor fd(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, copyMode));
        if (fd.get() >= 0) {
            // The umask may have taken bits from the owner's; nothing has been written yet.
            if (::fchmod(fd.get(), copyMode) == 0) return fd;
            const int error = errno;
            ::unlink(destination.c_str());
            throw CopyFailure("cannot write " + destination.string() + ": " + reasonText(error));
        }
        const int error = errno;
        if (error != EEXIST) throw CopyFailure("cannot write " + destination.string() + ": " + reasonText(error));
    }
}

void copyAll(const FileDescriptor& from, const fs::path& source, const FileDescriptor& to,
             const fs::path& destination) {
    Bytes buffer(copyBufferSize);
    for (;;) {
        const ssize_t count = from.readFull(buffer);
        if (count < 0) {
            const int error = errno;
            throw CopyFailure("cannot read " + source.string() + ": " + reasonText(error));
        }
        if (count == 0) return;
        if (const int error = to.writeAll(ByteView(buffer).first(static_cast<std::size_t>(count))); error != 0) {
            throw CopyFailure("cannot write " + destination.string() + ": " + reasonText(error));
        }
        if (static_cast<std::size_t>(count) < buffer.size()) return;  // the end of the source
    }
}

// Copies one source into the batch folder; returns the name its copy took.
std::string copyIntoBatch(const fs::path& source, const fs::path& folder) {
    FileDescriptor input = openSource(source);
    std::string name;
    FileDescriptor output = claimDestination(folder, platform::utf8Lossy(source.filename().string()), name);
    const fs::path destination = folder / name;
    try {
        copyAll(input, source, output, destination);
        if (::fsync(output.get()) != 0 || output.close() != 0) {
            const int error = errno;
            throw CopyFailure("cannot write " + destination.string() + ": " + reasonText(error));
        }
    } catch (const CopyFailure&) {
        ::unlink(destination.c_str());
        throw;
    }
    return name;
}

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Removes a batch that will not be handed over; what cannot be removed stays hidden.
void discard(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

std::string numberedName(const std::string& name, int n) {
    const fs::path path(name);
    const std::string extension = path.extension().string();
    return path.stem().string() + " " + std::to_string(n) + extension;
}

StagedBatch stageBatch(const std::vector<fs::path>& files, std::optional<std::vector<std::string>> targetPubkeys) {
    const auto outbox = ShareOutbox::outboxRoot();
    if (!outbox) throw ShareError::noContainer();

    std::string id;
    fs::path staging;
    try {
        id = platform::randomUuidString();
        staging = *outbox / ("." + id);
        platform::SecureFile::ensurePrivateDirectory(staging);
    } catch (const Error& error) {
        throw ShareError::createBatchFailed(error.what());
    }

    std::vector<std::string> names;
    for (const fs::path& source : files) {
        try {
            names.push_back(copyIntoBatch(source, staging));
        } catch (const CopyFailure& failure) {
            log().error(std::string("copy failed: ") + failure.what());
        }
    }
    if (names.empty()) {
        discard(staging);
        throw ShareError::nothingRead();
    }

    StagedBatch batch{*outbox / id, {id, nowMs(), std::move(names), std::move(targetPubkeys)}};
    try {
        platform::SecureFile::writeAtomically(staging / ShareOutbox::manifestName,
                                              asBytes(ShareOutbox::encodeManifest(batch.manifest)));
    } catch (const platform::FileError& error) {
        discard(staging);
        throw ShareError::writeManifestFailed(error.what());
    }
    if (::rename(staging.c_str(), batch.folder.c_str()) != 0) {
        const int error = errno;
        discard(staging);
        throw ShareError::writeManifestFailed("cannot move " + staging.string() + " to " + batch.folder.string() +
                                              ": " + reasonText(error));
    }

    ShareOutbox::postPending();
    log().info("staged " + std::to_string(batch.manifest.files.size()) + " file(s) in batch " + id);
    return batch;
}

}  // namespace fernlatch::share
