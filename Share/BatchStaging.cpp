#include "Share/BatchStaging.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "Platform/Bytes.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Log.h"
#include "Platform/SecureFile.h"
#include "Platform/StagingFolder.h"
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

// The user cancelled the share while a file was being copied.
class CopyCancelled {};

std::string reasonText(int error) {
    return std::generic_category().message(error);
}

// The source, open for reading, when it is (or a symbolic link names) a regular file.
FileDescriptor openSource(const fs::path& source) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it changes nothing for a regular file.
    FileDescriptor fd(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const int error = errno;
    struct stat status {};
    if (fd.get() < 0) throw CopyFailure("cannot read " + source.string() + ": " + reasonText(error));
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw CopyFailure("cannot read " + source.string() + ": not a regular file");
    }
    return fd;
}

// For each name copies were claimed under, the number its next copy tries first: the staging folder is
// the helper's own, so every name before it is taken, and many files of one name cost one try each.
using NextNumbers = std::map<std::string, int>;

// Creates the first free name for `preferred` in `folder`, exclusively and private; sets `name` to it.
FileDescriptor claimDestination(const fs::path& folder, const std::string& preferred, std::string& name,
                                NextNumbers& next) {
    int& first = next.try_emplace(preferred, 1).first->second;
    for (int n = first;; ++n) {
        name = n == 1 ? preferred : numberedName(preferred, n);
        if (name == ShareOutbox::manifestName || name == ShareOutbox::sentRecordName) continue;
        const fs::path destination = folder / name;
        FileDescriptor fd(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, copyMode));
        if (fd.get() >= 0) {
            first = n + 1;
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

// How a range is copied: by the kernel where it can (copy_file_range, which shares extents on file
// systems that can), else through a buffer; or through the buffer alone, for what lies past the size the
// source gave, which the kernel's copy takes for the end.
enum class Copier { kernel, buffer };

// Copies `count` bytes at `offset`, in place in both files. Stops early at the end of the source; returns
// the offset it reached.
off_t copyRange(const FileDescriptor& from, const fs::path& source, const FileDescriptor& to,
                const fs::path& destination, off_t offset, off_t count, Bytes& buffer, const std::stop_token& stop,
                Copier copier = Copier::kernel) {
    bool byKernel = copier == Copier::kernel;
    while (count > 0) {
        if (stop.stop_requested()) throw CopyCancelled();
        const std::size_t step = static_cast<std::size_t>(std::min<off_t>(count, copyBufferSize));
        ssize_t copied = -1;
        if (byKernel) {
            off_t in = offset;
            off_t out = offset;
            copied = ::copy_file_range(from.get(), &in, to.get(), &out, step, 0);
            // Not across these file systems, or not by this kernel: the buffer does it.
            if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                byKernel = false;
                continue;
            }
        } else {
            copied = ::pread(from.get(), buffer.data(), step, offset);
            if (copied > 0) {
                for (ssize_t written = 0; written < copied;) {
                    const ssize_t now = ::pwrite(to.get(), buffer.data() + written,
                                                 static_cast<std::size_t>(copied - written), offset + written);
                    if (now < 0 && errno == EINTR) continue;
                    if (now <= 0) {
                        const int error = now < 0 ? errno : EIO;
                        throw CopyFailure("cannot write " + destination.string() + ": " + reasonText(error));
                    }
                    written += now;
                }
            }
        }
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0) {
            const int error = errno;
            throw CopyFailure("cannot copy " + source.string() + ": " + reasonText(error));
        }
        if (copied == 0) return offset;  // the end of the source
        offset += copied;
        count -= copied;
    }
    return offset;
}

// Copies the source whole, keeping its holes: a clone of its extents where the file system can make one,
// else its data ranges one by one (SEEK_DATA, SEEK_HOLE) into a copy of the same length, and then on to the
// end of the source, which a file that grew meanwhile or one whose size the kernel does not know (those
// of /proc give 0) has past the size it gave.
void copyAll(const FileDescriptor& from, const fs::path& source, const FileDescriptor& to, const fs::path& destination,
             const std::stop_token& stop) {
    if (::ioctl(to.get(), FICLONE, from.get()) == 0) return;
    struct stat status {};
    if (::fstat(from.get(), &status) != 0) {
        const int error = errno;
        throw CopyFailure("cannot read " + source.string() + ": " + reasonText(error));
    }
    const off_t size = status.st_size;
    Bytes buffer(copyBufferSize);
    for (off_t data = 0; data < size;) {
        data = ::lseek(from.get(), data, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // only a hole is left
        off_t hole = data < 0 ? -1 : ::lseek(from.get(), data, SEEK_HOLE);
        if (data < 0 || hole < 0) {
            // A file system that cannot tell: all of it is data.
            if (errno != EINVAL) {
                const int error = errno;
                throw CopyFailure("cannot read " + source.string() + ": " + reasonText(error));
            }
            data = 0;
            hole = size;
        }
        copyRange(from, source, to, destination, data, std::min(hole, size) - data, buffer, stop);
        data = hole;
    }
    const off_t end = copyRange(from, source, to, destination, size, std::numeric_limits<off_t>::max() - size, buffer,
                                stop, Copier::buffer);
    if (::ftruncate(to.get(), end) != 0) {
        const int error = errno;
        throw CopyFailure("cannot write " + destination.string() + ": " + reasonText(error));
    }
}

// Copies one source into the batch folder; returns the name its copy took.
std::string copyIntoBatch(const fs::path& source, const fs::path& folder, NextNumbers& next,
                          const std::stop_token& stop) {
    FileDescriptor input = openSource(source);
    std::string name;
    FileDescriptor output = claimDestination(folder, platform::utf8Lossy(source.filename().string()), name, next);
    const fs::path destination = folder / name;
    try {
        copyAll(input, source, output, destination, stop);
        if (::fsync(output.get()) != 0 || output.close() != 0) {
            const int error = errno;
            throw CopyFailure("cannot write " + destination.string() + ": " + reasonText(error));
        }
    } catch (...) {
        ::unlink(destination.c_str());
        throw;
    }
    return name;
}

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The manifest's name for the file a copy was made from: its absolute path, or "" when JSON cannot carry
// that path as it is (a name that is not UTF-8), which leaves the copy without a source.
std::string sourceText(const fs::path& source) {
    std::error_code error;
    const std::string path = fs::absolute(source, error).string();
    return !error && platform::utf8Lossy(path) == path ? path : std::string();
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

StagedBatch stageBatch(const std::vector<fs::path>& files, std::optional<std::vector<std::string>> targetPubkeys,
                       const std::stop_token& stop) {
    const auto outbox = ShareOutbox::outboxRoot();
    if (!outbox) throw ShareError::noContainer();

    std::string id;
    std::optional<platform::StagingFolder> held;
    try {
        id = platform::randomUuidString();
        held.emplace(*outbox / ("." + id));
    } catch (const Error& error) {
        throw ShareError::createBatchFailed(error.what());
    }
    const fs::path& staging = held->path();

    std::vector<std::string> names;
    std::vector<std::string> sources;
    std::vector<std::string> failures;
    NextNumbers next;
    for (const fs::path& source : files) {
        try {
            if (stop.stop_requested()) throw CopyCancelled();
            names.push_back(copyIntoBatch(source, staging, next, stop));
            sources.push_back(sourceText(source));
        } catch (const CopyFailure& failure) {
            log().error(std::string("copy failed: ") + failure.what());
            failures.emplace_back(failure.what());
        } catch (const CopyCancelled&) {
            discard(staging);
            throw ShareError::cancelled();
        }
    }
    if (names.empty()) {
        discard(staging);
        throw ShareError::nothingRead(failures);
    }

    StagedBatch batch{*outbox / id,
                      {id, nowMs(), std::move(names), std::move(targetPubkeys), std::move(sources)},
                      std::move(failures)};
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
