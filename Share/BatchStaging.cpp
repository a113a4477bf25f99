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
#include <set>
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

// For each name copies were given, the number its next copy tries first: the batch is the helper's own,
// so every name before it is taken, and many files of one name cost one try each.
using NextNumbers = std::map<std::string, int>;

// The first name for `preferred` that no copy of the batch has taken, and not one of the batch's own.
std::string planName(const std::string& preferred, std::set<std::string>& taken, NextNumbers& next) {
    int& first = next.try_emplace(preferred, 1).first->second;
    for (int n = first;; ++n) {
        std::string name = n == 1 ? preferred : numberedName(preferred, n);
        if (ShareOutbox::isBatchOwnName(name) || !taken.insert(name).second) continue;
        first = n + 1;
        return name;
    }
}

// Creates the file a copy is made in, exclusively and private.
FileDescriptor createCopy(const fs::path& destination) {
    FileDescriptor fd(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, copyMode));
    // The umask may have taken bits from the owner's; nothing has been written yet.
    if (fd.get() >= 0 && ::fchmod(fd.get(), copyMode) == 0) return fd;
    const int error = errno;
    if (fd.get() >= 0) ::unlink(destination.c_str());
    throw CopyFailure("cannot write " + destination.string() + ": " + reasonText(error));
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

// Hands one source over to the batch as `name`: copied whole and flushed to disk in the incoming folder,
// then moved up under its name, so that the application never sees a part of it.
void handOver(const fs::path& source, const fs::path& batch, const std::string& name, const std::stop_token& stop) {
    FileDescriptor input = openSource(source);
    const fs::path partial = batch / ShareOutbox::incomingFolderName / name;
    FileDescriptor output = createCopy(partial);
    try {
        copyAll(input, source, output, partial, stop);
        if (::fsync(output.get()) != 0 || output.close() != 0) {
            const int error = errno;
            throw CopyFailure("cannot write " + partial.string() + ": " + reasonText(error));
        }
        const fs::path destination = batch / name;
        if (::rename(partial.c_str(), destination.c_str()) != 0) {
            const int error = errno;
            throw CopyFailure("cannot write " + destination.string() + ": " + reasonText(error));
        }
    } catch (...) {
        ::unlink(partial.c_str());
        throw;
    }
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
    if (files.size() > ShareOutbox::maxBatchFiles)
        throw ShareError::tooManyFiles(files.size(), ShareOutbox::maxBatchFiles);
    const auto outbox = ShareOutbox::outboxRoot();
    if (!outbox) throw ShareError::noContainer();

    // The plan: each source's name in the batch, and the size it has now.
    ShareOutbox::Manifest planned{platform::randomUuidString(), nowMs(), {}, std::move(targetPubkeys)};
    planned.sources.emplace();
    planned.sizes.emplace();
    std::set<std::string> taken;
    NextNumbers next;
    for (const fs::path& source : files) {
        planned.files.push_back(planName(platform::utf8Lossy(source.filename().string()), taken, next));
        planned.sources->push_back(sourceText(source));
        std::error_code error;
        const std::uintmax_t size = fs::file_size(source, error);
        planned.sizes->push_back(error ? 0
                                       : static_cast<std::int64_t>(
                                             std::min<std::uintmax_t>(size, std::numeric_limits<std::int64_t>::max())));
    }

    // Set up hidden, then opened to the application: from here on the folder is the batch's, held until
    // the helper ends.
    const std::string& id = planned.id;
    const fs::path folder = *outbox / id;
    std::optional<platform::StagingFolder> held;
    try {
        held.emplace(*outbox / ("." + id));
        platform::SecureFile::ensurePrivateDirectory(held->path() / ShareOutbox::incomingFolderName);
        platform::SecureFile::writeAtomically(held->path() / ShareOutbox::stagingManifestName,
                                              asBytes(ShareOutbox::encodeManifest(planned)));
        if (::rename(held->path().c_str(), folder.c_str()) != 0) {
            const int error = errno;
            throw platform::FileError(platform::FileErrorCase::io, "cannot move " + held->path().string() + " to " +
                                                                       folder.string() + ": " + reasonText(error));
        }
    } catch (const Error& error) {
        if (held) discard(held->path());
        throw ShareError::createBatchFailed(error.what());
    }
    ShareOutbox::postPending();

    StagedBatch batch{folder, {id, planned.createdAtMs, {}, planned.targetPubkeys, std::vector<std::string>()}, {}};
    bool cancelled = false;
    for (std::size_t i = 0; i < files.size() && !cancelled; ++i) {
        try {
            if (stop.stop_requested()) throw CopyCancelled();
            handOver(files[i], folder, planned.files[i], stop);
            batch.manifest.files.push_back(planned.files[i]);
            batch.manifest.sources->push_back((*planned.sources)[i]);
            ShareOutbox::postPending();
        } catch (const CopyFailure& failure) {
            // The application drops a batch whose send it ended (cancelled, or its phone out of reach):
            // that ends the share as a cancel.
            if (std::error_code error; !fs::is_directory(folder, error)) throw ShareError::cancelled();
            log().error(std::string("copy failed: ") + failure.what());
            batch.failures.emplace_back(failure.what());
        } catch (const CopyCancelled&) {
            cancelled = true;
        }
    }
    if (batch.manifest.files.empty()) {
        discard(folder);
        if (cancelled) throw ShareError::cancelled();
        throw ShareError::nothingRead(batch.failures);
    }

    // The end. What was handed over before a cancel may be on its way already; the rest goes with its
    // copies, after the manifest that tells the application not to wait for more.
    if (cancelled) batch.manifest.failure = ShareError::cancelled().what();
    try {
        platform::SecureFile::writeAtomically(folder / ShareOutbox::manifestName,
                                              asBytes(ShareOutbox::encodeManifest(batch.manifest)));
    } catch (const platform::FileError& error) {
        discard(folder);
        throw ShareError::writeManifestFailed(error.what());
    }
    std::error_code ignored;
    // Complete, the batch is as a helper that staged it whole leaves it.
    fs::remove(folder / ShareOutbox::incomingFolderName, ignored);
    fs::remove(folder / ShareOutbox::stagingManifestName, ignored);
    if (cancelled) {
        for (const std::string& name : batch.manifest.files) fs::remove(folder / name, ignored);
    }
    ShareOutbox::postPending();
    if (cancelled) throw ShareError::cancelled();
    log().info("staged " + std::to_string(batch.manifest.files.size()) + " file(s) in batch " + id);
    return batch;
}

}  // namespace fernlatch::share
