// Private files: what the program writes for itself is readable by the user alone from its first byte.
//
//     SecureFile::writeAtomically(applicationSupportDir() / "peers.json", asBytes(text));
//     Bytes bytes = SecureFile::readAll(path);   // FileError notFound when there is no such file
//     SecureFile::append(path, asBytes(line));    // creates the file 0600 when it is missing
//
// A write goes to a new hidden file beside the target (mode 0600, created exclusively, never through a
// symbolic link, its name at most 40 bytes long), is flushed to disk (unless the caller spares that: Durability) and
// then renamed over the target, so a reader sees the whole old content or the whole new content, and a failed write
// leaves the old file as it was and no temporary file behind. Folders created on the way get mode 0700; folders that
// exist are left as they are.
//
// FileError texts name the path and the system's reason ("cannot write /x/y: Permission denied",
// "cannot read …", "cannot create folder …"); callers put their own prefix before them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Bytes.h"
#include "Platform/Error.h"

namespace fernlatch::platform {

enum class FileErrorCase {
    notFound,  // ENOENT; for a read also ENOTDIR (no file at that path)
    io,        // any other failure
};

class FileError : public CaseError<FileErrorCase> {
public:
    using CaseError::CaseError;
};

class Folder;

class SecureFile {
public:
    // Creates `folder` and any missing parents, each with mode 0700 whatever the umask.
    static void ensurePrivateDirectory(const std::filesystem::path& folder);

    // Whether a write waits until its bytes are on the disk before it replaces the target. `cached` spares
    // that wait for a file whose loss to a crash of the system costs little: a crash of the program keeps it
    // whole, while one of the system may leave the target as it was, or empty.
    enum class Durability { flushed, cached };

    // Replaces `file` with `bytes` (see above); ensures its folder first.
    static void writeAtomically(const std::filesystem::path& file, ByteView bytes,
                                Durability durability = Durability::flushed);

    // Adds `bytes` at the end of `file` in one write, creating it (mode 0600, never through a symbolic link)
    // and its folder when missing. Not flushed to disk: a crash may lose the end or cut it short.
    static void append(const std::filesystem::path& file, ByteView bytes);
    // The same for entry `name` of `folder`, reached through it; the folder itself is never made.
    static void append(const Folder& folder, std::string_view name, ByteView bytes);

    // The whole content of `file`, a regular file (symbolic links are followed). Like the first `limit`
    // bytes below and append(), it never waits for a pipe or a device in the file's place: anything but a
    // regular file is a FileError io ("cannot read …: not a regular file").
    static Bytes readAll(const std::filesystem::path& file);

    // The first `limit` bytes of `file`, or all of it when it is shorter; reads no further.
    static Bytes readPrefix(const std::filesystem::path& file, std::size_t limit);

    // What the name of a write's hidden temporary tells of the file it was to replace: the start of that
    // file's name, which is the whole name when `whole` (a temporary's name keeps at most the first 32
    // bytes). nullopt for a name of any other form (not ".<start>.<six letters or digits>").
    struct TemporaryName {
        std::string targetStart;
        bool whole = false;
    };
    static std::optional<TemporaryName> temporaryName(std::string_view name);
};

namespace detail {
// Test seam: supplies the random part of temporary file names; an empty function restores the default.
// Set it only while no write is running.
void setTemporarySuffixSourceForTesting(std::function<std::string()> source);
}  // namespace detail

}  // namespace fernlatch::platform
