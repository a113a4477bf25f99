#include "FernLatchCore/FileLanding.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <system_error>
#include <utility>

#include "Platform/FileDescriptor.h"
#include "Platform/Json.h"
#include "Platform/SecureFile.h"
#include "Platform/UnicodeText.h"
#include "Platform/Uuid.h"

namespace fernlatch {

namespace fs = std::filesystem;

namespace {

// Received files are the user's documents: readable by others as the umask allows, never executable.
constexpr mode_t receivedFileMode = 0644;
constexpr mode_t executeBits = 0111;
// A sidecar is a few hundred bytes; anything longer is not one of ours.
constexpr std::size_t sidecarReadLimit = 65'536;
// Another reception may take the chosen name between resolving and creating it, or a resumed partial
// file may vanish; each retry resolves afresh, so only a folder that keeps changing exhausts them.
constexpr int openAttempts = 8;
constexpr int renameAttempts = 16;

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

// A failure of the receive folder's disk in the words that tell a full or failing disk from the rest,
// after the name of the step that met it, if any.
ReceiveError writeFailure(int error, std::string_view step = {}) {
    const std::string reason = std::string(step) + systemReason(error);
    if (error == ENOSPC || error == EDQUOT) return ReceiveError::diskFull(reason);
    if (error == EROFS || error == EIO) return ReceiveError::diskFailed(reason);
    return ReceiveError::fileWriteFailed(reason);
}

std::function<void(LandingStep)>& landingObserver() {
    static std::function<void(LandingStep)> observer;
    return observer;
}

void passed(LandingStep step) {
    if (const auto& observer = landingObserver()) observer(step);
}

// A cleaned name holds no white space but spaces (platform::visibleText).
std::string_view trimSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The last component of a "/"-separated path, trailing slashes ignored; a path of slashes alone is "/".
std::string_view lastPathComponent(std::string_view path) {
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return path.empty() ? path : path.substr(0, 1);
    path = path.substr(0, end + 1);
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct NameParts {
    std::string_view stem;
    std::string_view extension;  // empty: the name has none
};

NameParts splitName(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// "<stem><tag>.<extension>" (no dot when the extension is empty), its stem cut on a character boundary so
// that the whole fits maxFinalNameBytes. An extension too long to leave the stem room is cut with it, as
// part of a name without one.
std::string fittedName(std::string_view stem, std::string_view tag, std::string_view extension) {
    constexpr std::size_t maxKeptExtensionBytes = CollisionResolver::maxFinalNameBytes / 4;
    std::string joined(stem);
    if (!extension.empty() && extension.size() + 1 > maxKeptExtensionBytes) {
        joined += '.';
        joined += extension;
        extension = {};
    }
    const std::size_t suffixBytes = tag.size() + (extension.empty() ? 0 : extension.size() + 1);
    if (joined.size() + suffixBytes > CollisionResolver::maxFinalNameBytes) {
        joined =
            platform::characterPrefix(joined, std::string::npos, CollisionResolver::maxFinalNameBytes - suffixBytes);
    }
    joined += tag;
    if (!extension.empty()) {
        joined += '.';
        joined += extension;
    }
    return joined;
}

std::string numberedName(const NameParts& parts, int number) {
    return fittedName(parts.stem, " " + std::to_string(number), parts.extension);
}

// Whether anything, even a dangling link, bears the name; a failed check counts as absence.
bool entryExists(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

fs::path partialPathFor(const fs::path& finalPath) {
    fs::path partial = finalPath;
    partial += CollisionResolver::partialSuffix;
    return partial;
}

}  // namespace

// ---- PartialMetaIO ----

fs::path PartialMetaIO::metaPath(const fs::path& partial) {
    fs::path meta = partial;
    meta += suffix;
    return meta;
}

std::string PartialMetaIO::encode(const PartialMeta& meta) {
    return platform::jsonPretty({
        {"transfer_id", meta.transfer_id},
        {"advertised_size", meta.advertised_size},
        {"started_at_epoch_ms", meta.started_at_epoch_ms},
        {"peer_pubkey", meta.peer_pubkey},
    });
}

std::optional<PartialMeta> PartialMetaIO::decode(std::string_view text) {
    try {
        nlohmann::json document = nlohmann::json::parse(text);
        if (!document.is_object()) return std::nullopt;
        auto transferId = document.find("transfer_id");
        auto size = document.find("advertised_size");
        auto started = document.find("started_at_epoch_ms");
        if (transferId == document.end() || !transferId->is_string() || size == document.end() ||
            started == document.end()) {
            return std::nullopt;
        }
        std::optional<std::int64_t> sizeValue = platform::jsonInt64(*size);
        std::optional<std::int64_t> startedValue = platform::jsonInt64(*started);
        if (!sizeValue || !startedValue) return std::nullopt;
        PartialMeta meta{transferId->get<std::string>(), *sizeValue, *startedValue, {}};
        if (auto key = document.find("peer_pubkey"); key != document.end() && key->is_string()) {
            meta.peer_pubkey = key->get<std::string>();
        }
        return meta;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void PartialMetaIO::save(const PartialMeta& meta, const fs::path& partial) {
    // A sidecar lost to a crash of the system costs the resume, never a wrong file.
    platform::SecureFile::writeAtomically(metaPath(partial), asBytes(encode(meta)),
                                          platform::SecureFile::Durability::cached);
}

std::optional<PartialMeta> PartialMetaIO::load(const fs::path& partial) {
    fs::path meta = metaPath(partial);
    // Only a regular file: reading a planted pipe would block the reception for good.
    struct stat status {};
    if (::lstat(meta.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    try {
        return decode(asText(platform::SecureFile::readPrefix(meta, sidecarReadLimit)));
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

void PartialMetaIO::remove(const fs::path& partial) noexcept {
    ::unlink(metaPath(partial).c_str());
}

// ---- AbandonedPartials ----

namespace {

// A regular file (not a link) as the sweep looks at it.
struct RegularFile {
    std::chrono::system_clock::time_point written;
    bool empty = false;
};

// None for anything but a regular file.
std::optional<RegularFile> regularFile(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return RegularFile{
        .written =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec))),
        .empty = status.st_size == 0};
}

constexpr std::string_view sidecarNameEnd = ".partial.meta.json";
static_assert(sidecarNameEnd.starts_with(CollisionResolver::partialSuffix) &&
              sidecarNameEnd.ends_with(PartialMetaIO::suffix) &&
              sidecarNameEnd.size() == CollisionResolver::partialSuffix.size() + PartialMetaIO::suffix.size());

// Whether the hidden file `name` is the temporary of a sidecar write of ours.
bool isSidecarTemporary(const fs::path& folder, const std::string& name) {
    const auto temporary = platform::SecureFile::temporaryName(name);
    if (!temporary) return false;
    if (temporary->whole) return temporary->targetStart.ends_with(sidecarNameEnd);
    try {
        return PartialMetaIO::decode(asText(platform::SecureFile::readPrefix(folder / name, sidecarReadLimit)))
            .has_value();
    } catch (const platform::FileError&) {
        return false;
    }
}

// Whether the program keeps `name` for files of its own that the sweep below may remove: a partial file,
// a sidecar, or what may be a sidecar's temporary. No landing takes such a name, so nothing a phone sends
// passes for a file of ours (a planted sidecar would take the user's own "thesis.partial" with it).
bool reservedName(std::string_view name) {
    if (name.ends_with(CollisionResolver::partialSuffix) || name.ends_with(sidecarNameEnd)) return true;
    const auto temporary = platform::SecureFile::temporaryName(name);
    return temporary && (!temporary->whole || temporary->targetStart.ends_with(sidecarNameEnd));
}

// How names made from `baseName` are numbered: a reserved name at its end, since numbering its stem would
// keep the suffix that reserves it ("x.partial" would give "x 2.partial").
NameParts numberingParts(std::string_view baseName) {
    return reservedName(baseName) ? NameParts{baseName, {}} : splitName(baseName);
}

}  // namespace

std::vector<std::string> AbandonedPartials::remove(const fs::path& receiveFolder,
                                                   std::chrono::system_clock::time_point now) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(receiveFolder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::vector<std::string> gone;
    const auto writtenBefore = [&](const fs::path& path, auto limit) {
        const auto file = regularFile(path);
        return file && now - file->written > limit;
    };
    const auto removeFile = [&](const fs::path& path) {
        if (::unlink(path.c_str()) == 0) gone.push_back(path.filename().string());
    };
    for (const std::string& name : names) {
        const fs::path path = receiveFolder / name;
        if (name.ends_with(CollisionResolver::partialSuffix)) {
            const auto file = regularFile(path);
            if (!file) continue;
            // A landing that never wrote its sidecar (a quit while the disk hung) left it empty.
            if (file->empty && !entryExists(PartialMetaIO::metaPath(path))) {
                if (now - file->written > interruptedWriteAge) removeFile(path);
                continue;
            }
            if (now - file->written <= age || !PartialMetaIO::load(path)) continue;
            removeFile(path);
            removeFile(PartialMetaIO::metaPath(path));
        } else if (name.ends_with(sidecarNameEnd)) {
            const fs::path partial = receiveFolder / name.substr(0, name.size() - PartialMetaIO::suffix.size());
            if (entryExists(partial) || !writtenBefore(path, age)) continue;
            if (PartialMetaIO::load(partial)) removeFile(path);
        } else if (writtenBefore(path, interruptedWriteAge) && isSidecarTemporary(receiveFolder, name)) {
            removeFile(path);
        }
    }
    std::ranges::sort(gone);
    return gone;
}

// ---- CollisionResolver ----

std::string CollisionResolver::sanitize(std::string_view offered) {
    std::string name(lastPathComponent(offered));
    std::replace(name.begin(), name.end(), '\0', '_');
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    // Names on disk follow the rule of names shown: a file manager shows them as they are.
    name = std::string(trimSpaces(platform::visibleText(name)));
    if (name.size() > maxFinalNameBytes) {
        const NameParts parts = splitName(name);
        // The cut may end the name in white space, which a cleaned name never ends in.
        name = std::string(trimSpaces(fittedName(parts.stem, {}, parts.extension)));
    }
    if (name.empty() || name == "." || name == "..") return std::string(emptyNameReplacement);
    return name;
}

std::string CollisionResolver::candidateName(std::string_view baseName, int number) {
    if (number <= 1) return std::string(baseName);
    return numberedName(numberingParts(baseName), number);
}

std::string CollisionResolver::fallbackName(std::string_view baseName) {
    NameParts parts = numberingParts(baseName);
    return fittedName(parts.stem, "-" + platform::randomUuidString(), parts.extension);
}

LandingTarget CollisionResolver::resolveTarget(const fs::path& folder, std::string_view baseName,
                                               std::string_view transferId, std::string_view senderKey) {
    for (int number = 1; number <= lastCandidate; ++number) {
        const std::string name = candidateName(baseName, number);
        fs::path finalPath = folder / name;
        if (reservedName(name) || entryExists(finalPath)) continue;
        fs::path partialPath = partialPathFor(finalPath);
        struct stat partial {};
        if (::lstat(partialPath.c_str(), &partial) != 0) return {finalPath, partialPath, 0, false};
        std::optional<PartialMeta> meta = PartialMetaIO::load(partialPath);
        // A transfer belongs to the phone that started it: another phone's partial file with the same
        // transfer id is not this one's.
        if (meta && meta->transfer_id == transferId && meta->peer_pubkey == senderKey) {
            std::int64_t length = S_ISREG(partial.st_mode) ? static_cast<std::int64_t>(partial.st_size) : 0;
            return {finalPath, partialPath, length, true};
        }
    }
    fs::path finalPath = folder / fallbackName(baseName);
    return {finalPath, partialPathFor(finalPath), 0, false};
}

fs::path CollisionResolver::resolveFinalPath(const fs::path& folder, std::string_view baseName) {
    for (int number = 1; number <= lastCandidate; ++number) {
        const std::string name = candidateName(baseName, number);
        fs::path finalPath = folder / name;
        if (!reservedName(name) && !entryExists(finalPath) && !entryExists(partialPathFor(finalPath))) return finalPath;
    }
    return folder / fallbackName(baseName);
}

// ---- FileLanding ----

namespace {

// Opens the target's partial file for writing, never through a link; a fresh one is created
// exclusively. Not open, with errno set, on failure.
platform::FileDescriptor openPartial(const LandingTarget& target) {
    // O_NONBLOCK keeps a planted pipe from blocking the open; it changes nothing for a regular file.
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (target.resumes ? 0 : O_CREAT | O_EXCL);
    return platform::FileDescriptor(::open(target.partialPath.c_str(), flags, receivedFileMode));
}

bool targetChangedMeanwhile(const LandingTarget& target, int error) {
    return target.resumes ? error == ENOENT : error == EEXIST;
}

}  // namespace

FileLanding::FileLanding(fs::path folder, std::string baseName, transport::FileOffer offer, std::string senderKey,
                         LandingTarget target, platform::FileDescriptor file)
    : folder_(std::move(folder)), baseName_(std::move(baseName)), offer_(std::move(offer)),
      senderKey_(std::move(senderKey)), target_(std::move(target)), file_(std::move(file)) {}

FileLanding FileLanding::begin(const fs::path& folder, const transport::FileOffer& offer, std::string_view senderKey,
                               std::chrono::system_clock::time_point now) {
    std::string baseName = CollisionResolver::sanitize(offer.name);
    LandingTarget target;
    platform::FileDescriptor file;
    for (int attempt = 1; !file.isOpen(); ++attempt) {
        target = CollisionResolver::resolveTarget(folder, baseName, offer.transfer_id, senderKey);
        file = openPartial(target);
        int error = errno;
        if (!file.isOpen() && (attempt == openAttempts || !targetChangedMeanwhile(target, error))) {
            throw writeFailure(error);
        }
    }
    passed(LandingStep::partialOpened);
    FileLanding landing(folder, std::move(baseName), offer, std::string(senderKey), std::move(target), std::move(file));
    try {
        landing.prepare(now);
    } catch (const ReceiveError&) {
        // A fresh partial file without its sidecar would be taken for another transfer's and never go.
        if (!landing.target_.resumes) ::unlink(landing.target_.partialPath.c_str());
        throw;
    }
    passed(LandingStep::sidecarWritten);
    return landing;
}

void FileLanding::prepare(std::chrono::system_clock::time_point now) {
    const int fd = file_.get();
    struct stat status {};
    if (::fstat(fd, &status) != 0) throw ReceiveError::fileWriteFailed(systemReason(errno));
    if (!S_ISREG(status.st_mode)) throw ReceiveError::fileWriteFailed("not a regular file");
    if ((status.st_mode & executeBits) != 0 && ::fchmod(fd, status.st_mode & 07777 & ~executeBits) != 0) {
        throw ReceiveError::fileWriteFailed(systemReason(errno));
    }
    // A partial file longer than the offer (written before the offer bounded what lands) keeps the offer.
    if (target_.resumeOffset > offer_.size) {
        if (::ftruncate(fd, static_cast<off_t>(std::max<std::int64_t>(0, offer_.size))) != 0) {
            throw ReceiveError::fileWriteFailed(systemReason(errno));
        }
        target_.resumeOffset = std::max<std::int64_t>(0, offer_.size);
    }
    if (::lseek(fd, static_cast<off_t>(target_.resumeOffset), SEEK_SET) < 0) {
        throw ReceiveError::fileWriteFailed(systemReason(errno));
    }

    PartialMeta meta{
        offer_.transfer_id,
        offer_.size,
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(),
        senderKey_,
    };
    try {
        PartialMetaIO::save(meta, target_.partialPath);
    } catch (const std::exception& error) {  // the write's FileError, or the encoder's on ill-formed UTF-8
        throw ReceiveError::fileWriteFailed("meta write: " + std::string(error.what()));
    }
}

void FileLanding::ensureRoom(const fs::path& folder, const transport::FileOffer& offer, std::string_view senderKey) {
    // No file has such a size: landed, the offer would leave an empty one.
    if (offer.size < 0) throw ReceiveError::protocolViolation("negative file size " + std::to_string(offer.size));
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) return;
    const auto available = static_cast<std::int64_t>(
        std::min<unsigned long long>(static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize, INT64_MAX));
    const LandingTarget target =
        CollisionResolver::resolveTarget(folder, CollisionResolver::sanitize(offer.name), offer.transfer_id, senderKey);
    const std::int64_t needed = std::max<std::int64_t>(0, offer.size - target.resumeOffset);
    if (needed > available - reservedFreeBytes) throw ReceiveError::notEnoughSpace(needed, available);
}

void FileLanding::append(ByteView chunk) {
    // The room was measured for the offer: a byte past it is written nowhere.
    const auto room = static_cast<std::size_t>(std::max<std::int64_t>(0, offer_.size - bytesWritten()));
    const ByteView offered = chunk.first(std::min(chunk.size(), room));
    const auto at = static_cast<off_t>(bytesWritten());
    if (int error = file_.writeAll(offered); error != 0) throw writeFailure(error);
    bytesThisSession_ += static_cast<std::int64_t>(offered.size());
    // Written back as they come, the bytes leave little for the flush at Done however large the file, and a
    // slow disk paces the phone rather than filling the memory first. A file system without it loses nothing.
    ::sync_file_range(file_.get(), at, static_cast<off_t>(offered.size()), SYNC_FILE_RANGE_WRITE);
    passed(LandingStep::chunkWritten);
    if (offered.size() < chunk.size()) {
        throw ReceiveError::protocolViolation("file bytes beyond the offered " + std::to_string(offer_.size));
    }
}

ReceivedFile FileLanding::finish(std::string remoteEndpoint, double durationSeconds) {
    if (bytesWritten() < offer_.size) {
        // Kept as it is, with its sidecar, so that the phone can resume the rest.
        throw ReceiveError::fileWriteFailed("incomplete: " + std::to_string(bytesWritten()) + " of " +
                                            std::to_string(offer_.size) + " bytes");
    }
    // The whole file is on the disk before it takes a name that says it is whole.
    if (::fdatasync(file_.get()) != 0) throw writeFailure(errno, "flush: ");
    // A failure to close is ignored: the bytes are on the disk already.
    file_.close();
    passed(LandingStep::flushed);

    fs::path destination = target_.finalPath;
    for (int attempt = 1;; ++attempt) {
        int error = 0;
        if (::renameat2(AT_FDCWD, target_.partialPath.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            // File systems without RENAME_NOREPLACE (NFS among them): link() refuses an existing name too.
            if (error == EINVAL) {
                error = ::link(target_.partialPath.c_str(), destination.c_str()) == 0 ? 0 : errno;
                if (error == 0) ::unlink(target_.partialPath.c_str());
            }
        }
        if (error == 0) break;
        if (error != EEXIST || attempt == renameAttempts) throw writeFailure(error, "rename: ");
        destination = CollisionResolver::resolveFinalPath(folder_, baseName_);
    }
    finished_ = true;
    passed(LandingStep::renamed);
    PartialMetaIO::remove(target_.partialPath);
    passed(LandingStep::sidecarRemoved);
    // The name, and the sidecar's removal, are on the disk before the phone hears the end.
    const platform::FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen() || ::fsync(folder.get()) != 0) throw writeFailure(errno, "folder flush: ");
    passed(LandingStep::folderFlushed);

    return ReceivedFile{
        .savedAt = std::move(destination),
        .bytesWritten = bytesWritten(),
        .advertisedSize = offer_.size,
        .mime = offer_.mime,
        .remoteEndpoint = std::move(remoteEndpoint),
        .durationSeconds = std::max(0.0, durationSeconds),
        .bytesReceivedThisSession = bytesThisSession_,
        .resumedFromOffset = target_.resumeOffset,
        .peerPubkey = senderKey_,
    };
}

void FileLanding::discardIfEmpty() noexcept {
    if (finished_ || bytesWritten() > 0) return;
    file_.close();
    ::unlink(target_.partialPath.c_str());
    PartialMetaIO::remove(target_.partialPath);
}

namespace detail {
void setLandingObserverForTesting(std::function<void(LandingStep)> observer) {
    landingObserver() = std::move(observer);
}
}  // namespace detail

}  // namespace fernlatch
