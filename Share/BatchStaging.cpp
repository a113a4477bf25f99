#include "Share/BatchStaging.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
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

std::error_code reason(int error) {
    return {error, std::generic_category()};
}

// The source, open for reading, when it is (or a symbolic link names) a regular file.
FileDescriptor openSource(const fs::path& source) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it changes nothing for a regular file.
    FileDescriptor fd(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const int error = errno;
    struct stat status {};
    if (fd.get() < 0) throw CopyFailure(leftOut::unreadable(source, reason(error)));
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) throw CopyFailure(leftOut::notAFile(source));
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
    throw CopyFailure(leftOut::notCopied(destination, reason(error)));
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
                        throw CopyFailure(leftOut::notCopied(destination, reason(error)));
                    }
                    written += now;
                }
            }
        }
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0) {
            const int error = errno;
            throw CopyFailure(leftOut::notCopied(source, reason(error)));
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
        throw CopyFailure(leftOut::unreadable(source, reason(error)));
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
                throw CopyFailure(leftOut::unreadable(source, reason(error)));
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
        throw CopyFailure(leftOut::notCopied(destination, reason(error)));
    }
}

// One copy made and not handed over yet: whole at its staging path, open until its group is flushed.
struct Copy {
    std::size_t index;  // its file's position in the batch
    fs::path staged;
    FileDescriptor file;
};

// Copies the source whole to `staged`, for the batch's file `index`; nothing is left at `staged` when it
// fails.
Copy makeCopy(const fs::path& source, const fs::path& staged, std::size_t index, const std::stop_token& stop) {
    FileDescriptor input = openSource(source);
    FileDescriptor output = createCopy(staged);
    try {
        copyAll(input, source, output, staged, stop);
    } catch (...) {
        ::unlink(staged.c_str());
        throw;
    }
    return {index, staged, std::move(output)};
}

// Files are handed over in groups, one flush for a group instead of one a file: the first group holds one
// file, so that the application starts on it at once, and each next one twice as many, up to these. A
// group also ends before a file that would take it past maxGroupBytes, and once it holds them, so that a
// large file is handed over on its own as soon as it is whole.
constexpr std::size_t maxGroupFiles = 64;
constexpr std::int64_t maxGroupBytes = 32 << 20;

// Hands a group of copies over, in order, and empties it; `failed` is told of each copy that could not be
// (it goes). The positions handed over.
//
// What a crash costs at each step (a helper killed, or the computer losing power):
// - while the copies are made, and while they are flushed: the group. Its copies lie only under staging
//   names, which the application never sends, and go with the batch, which nobody holds any more.
// - while the copies move up under their names: the rest of the group. Each name that appears holds bytes
//   already on disk, so the application may send it at once; a power cut may undo a move the folder's flush
//   has not made durable, which puts the whole copy back under its staging name.
// - after the folder's flush: nothing; the group is handed over.
// So no name of the batch ever holds a part of a file, or bytes a power cut could take back.
std::vector<std::size_t> handOver(std::vector<Copy>& group, const fs::path& batch, const FileDescriptor& batchFolder,
                                  const std::vector<std::string>& names,
                                  const std::function<void(const CopyFailure&)>& failed) {
    // A copy that fails goes before any later one moves up, so the application takes it for one passed over.
    const auto drop = [&](Copy& copy, const fs::path& written, int error) {
        const CopyFailure failure(leftOut::notCopied(written, reason(error)));
        ::unlink(copy.staged.c_str());
        copy.staged.clear();
        failed(failure);
    };
    // One syncfs for the group rather than an fsync a copy, each of which costs a commit of the file
    // system's journal and a flush of the disk's cache: the group is written out with one of each. It also
    // waits for what others wrote to the file system meanwhile, and tells of a failed write since the folder
    // was opened without saying whose, so that a failure takes the whole group.
    const int flushError = ::syncfs(batchFolder.get()) == 0 ? 0 : errno;
    for (Copy& copy : group) {
        if (flushError != 0) {
            drop(copy, copy.staged, flushError);
        } else if (copy.file.close() != 0) {
            drop(copy, copy.staged, errno);
        }
    }
    std::vector<std::size_t> handed;
    for (Copy& copy : group) {
        if (copy.staged.empty()) continue;
        const fs::path destination = batch / names[copy.index];
        if (::rename(copy.staged.c_str(), destination.c_str()) == 0) {
            handed.push_back(copy.index);
        } else {
            drop(copy, destination, errno);
        }
    }
    group.clear();
    // Only the names' lasting through a power cut rests on this flush, so a folder that cannot be flushed
    // hands the group over all the same.
    if (!handed.empty()) ::fsync(batchFolder.get());
    return handed;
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

// A group's first copy is made in the batch's incoming folder, where the application sees it grow; the
// later ones one folder deeper, under the incoming folder's own name, which no copy takes: the application
// takes a file that is not there for one passed over once a later one is in the incoming folder.
fs::path incomingFolder(const fs::path& batch) {
    return batch / ShareOutbox::incomingFolderName;
}
fs::path waitingFolder(const fs::path& batch) {
    return incomingFolder(batch) / ShareOutbox::incomingFolderName;
}

// The plan: each source's name in the batch, its source, and the size it has now.
ShareOutbox::Manifest planBatch(const std::vector<fs::path>& files,
                                std::optional<std::vector<std::string>> targetPubkeys) {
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
    return planned;
}

// Sets the planned batch up hidden in `outbox`, then opens it to the application under its id: from here
// on the folder is the batch's, held until the helper ends. Throws ShareError createBatchFailed.
platform::StagingFolder openBatch(const ShareOutbox::Manifest& planned, const fs::path& outbox) {
    const fs::path folder = outbox / planned.id;
    std::optional<platform::StagingFolder> held;
    try {
        held.emplace(outbox / ("." + planned.id));
        platform::SecureFile::ensurePrivateDirectory(waitingFolder(held->path()));
        platform::SecureFile::writeAtomically(held->path() / ShareOutbox::stagingManifestName,
                                              asBytes(ShareOutbox::encodeManifest(planned)));
        if (::rename(held->path().c_str(), folder.c_str()) != 0) {
            const int error = errno;
            throw platform::FileError(
                platform::FileErrorCase::io,
                "cannot move " + held->path().string() + " to " + folder.string() + ": " + reason(error).message());
        }
    } catch (const Error& error) {
        if (held) discard(held->path());
        throw ShareError::createBatchFailed(error.what());
    }
    ShareOutbox::postPending();
    return std::move(*held);
}

// A copy that could not be made or handed over, logged and told in the batch's failures. The application
// drops a batch whose send it ended (cancelled, or its phone out of reach): that ends the share as a
// cancel.
void copyFailed(StagedBatch& batch, const CopyFailure& failure) {
    if (std::error_code error; !fs::is_directory(batch.folder, error)) throw ShareError::cancelled();
    log().error(std::string("copy failed: ") + failure.what());
    batch.failures.emplace_back(failure.what());
}

// Copies the files into the open batch and hands them over group by group, each handed over into the
// batch's manifest with its source; true when a stop came first. Copies made before a stop are not handed
// over: nothing more of the batch is sent.
bool handOverFiles(const std::vector<fs::path>& files, const ShareOutbox::Manifest& planned, StagedBatch& batch,
                   const std::stop_token& stop) {
    const fs::path incoming = incomingFolder(batch.folder);
    const fs::path waiting = waitingFolder(batch.folder);
    const auto failed = [&batch](const CopyFailure& failure) { copyFailed(batch, failure); };
    std::vector<Copy> group;
    std::size_t groupFiles = 1;
    std::int64_t groupBytes = 0;
    const FileDescriptor batchFolder(::open(batch.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto handOverGroup = [&] {
        const std::vector<std::size_t> handed = handOver(group, batch.folder, batchFolder, planned.files, failed);
        for (const std::size_t i : handed) {
            batch.manifest.files.push_back(planned.files[i]);
            batch.manifest.sources->push_back((*planned.sources)[i]);
        }
        if (!handed.empty()) ShareOutbox::postPending();
        groupFiles = std::min(groupFiles * 2, maxGroupFiles);
        groupBytes = 0;
    };
    bool cancelled = false;
    for (std::size_t i = 0; i < files.size() && !cancelled; ++i) {
        const std::int64_t size = (*planned.sizes)[i];
        if (!group.empty() && groupBytes + size > maxGroupBytes) handOverGroup();
        try {
            if (stop.stop_requested()) throw CopyCancelled();
            group.push_back(makeCopy(files[i], (group.empty() ? incoming : waiting) / planned.files[i], i, stop));
            groupBytes += size;
        } catch (const CopyFailure& failure) {
            failed(failure);
        } catch (const CopyCancelled&) {
            cancelled = true;
        }
        if (!cancelled && (group.size() == groupFiles || groupBytes >= maxGroupBytes || i + 1 == files.size())) {
            handOverGroup();
        }
    }
    for (const Copy& copy : group) ::unlink(copy.staged.c_str());
    return cancelled;
}

// Ends the batch with its manifest, or takes it away when nothing was handed over. What was handed over
// before a cancel may be on its way already; the rest goes with its copies, after the manifest that tells
// the application not to wait for more. Throws ShareError nothingRead, writeManifestFailed or cancelled.
void endBatch(StagedBatch& batch, bool cancelled) {
    const fs::path& folder = batch.folder;
    if (batch.manifest.files.empty()) {
        discard(folder);
        if (cancelled) throw ShareError::cancelled();
        throw ShareError::nothingRead(batch.failures);
    }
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
    fs::remove(waitingFolder(folder), ignored);
    fs::remove(incomingFolder(folder), ignored);
    fs::remove(folder / ShareOutbox::stagingManifestName, ignored);
    if (cancelled) {
        for (const std::string& name : batch.manifest.files) fs::remove(folder / name, ignored);
    }
    ShareOutbox::postPending();
    if (cancelled) throw ShareError::cancelled();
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
    const ShareOutbox::Manifest planned = planBatch(files, std::move(targetPubkeys));
    // Held to the end, so that a helper that ends mid-copy leaves a batch nobody holds.
    const platform::StagingFolder held = openBatch(planned, *outbox);
    StagedBatch batch{*outbox / planned.id,
                      {planned.id, planned.createdAtMs, {}, planned.targetPubkeys, std::vector<std::string>()},
                      {}};
    const bool cancelled = handOverFiles(files, planned, batch, stop);
    endBatch(batch, cancelled);
    log().info("staged " + std::to_string(batch.manifest.files.size()) + " file(s) in batch " + planned.id);
    return batch;
}

}  // namespace fernlatch::share
