/*
 * Unpacks a tar archive held in memory, plain or compressed with gzip or xz, into a folder it
 * creates first. It handles every entry through descriptors relative to that folder.
 * extractArchive opens the reader and the root, then hands each header to unpackEntry. unpackEntry
 * splits the name into components, refuses links and other types, opens or makes each folder on
 * the way with O_NOFOLLOW from a copy of the root descriptor, and then makes the folder or writes
 * the file. Any refusal or system failure throws UpdateError archive and stops at that entry,
 * leaving what was already written; the filesystem is flushed only after the last entry.
 */
#include "OstrelUpdates/UpdateArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "OstrelUpdates/UpdateError.h"
#include "Platform/FileDescriptor.h"

namespace ostrel::updates {
namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;
using fernlatch::platform::FileDescriptor;

// libarchive's text for its last failure.
std::string readerError(archive* reader) {
    // archive_error_string can give null when the reader holds no message, hence the fallback
    // text.
    const char* text = archive_error_string(reader);
    return text != nullptr ? text : "unreadable archive";
}

[[noreturn]] void failSystem(std::string_view what, std::string_view name) {
    // errno is read while the message is built, so callers must call this straight after the
    // failing system call, before anything else can change errno.
    throw UpdateError::archive(std::string(what) + " \"" + std::string(name) + "\": " + std::strerror(errno));
}

// The components of an entry's name; refuses names that could leave the folder.
std::vector<std::string> componentsOf(const std::string& name) {
    if (!name.empty() && name.front() == '/') throw UpdateError::refusedEntry(name, "absolute name");
    std::vector<std::string> components;
    std::size_t start = 0;
    // The loop runs until start passes name.size(), so a last component without a trailing slash
    // is still taken: "./a//b/" gives ["a", "b"], while "a/../b" throws.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        if (part == "..") throw UpdateError::refusedEntry(name, "name climbs out of the folder");
        if (!part.empty() && part != ".") components.push_back(part);
        start = end + 1;
    }
    return components;
}

// Opens (making it when missing) the folder `name` inside `parent` without following a link.
FileDescriptor openFolder(int parent, const std::string& name, const std::string& entryName) {
    // EEXIST is tolerated because an earlier entry may already have made the folder. Whether the
    // name is really a folder is settled by the openat below.
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) failSystem("cannot make folder", entryName);
    FileDescriptor folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        // O_NOFOLLOW turns a link into ELOOP, and O_DIRECTORY turns a file into ENOTDIR.
        if (errno == ELOOP || errno == ENOTDIR)
            throw UpdateError::refusedEntry(entryName, "path passes through a link or file");
        failSystem("cannot open folder", entryName);
    }
    return folder;
}

// The folder that holds the entry's last component, made on the way.
FileDescriptor parentOf(int root, const std::vector<std::string>& components, const std::string& entryName) {
    // The copy can be replaced and closed without touching root, which stays open for all entries.
    // For a single-component name the loop does not run, and the copy itself is the parent.
    FileDescriptor folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (folder.get() < 0) failSystem("cannot open the folder for", entryName);
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        folder = openFolder(folder.get(), components[index], entryName);
    }
    return folder;
}

void writeFile(archive* reader, archive_entry* entry, int parent, const std::string& leaf, const std::string& name) {
    // O_EXCL makes a second entry under a name already written fail with EEXIST. Mode 0600 keeps
    // the file private until its final mode is set below.
    FileDescriptor file(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        if (errno == EEXIST) throw UpdateError::refusedEntry(name, "second entry of the same name");
        failSystem("cannot create", name);
    }
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int status;
    // Each block is written at its own offset with pwrite, so gaps between blocks of a sparse
    // entry stay holes. A short write advances and writes the rest, and EINTR retries the same
    // write.
    while ((status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
        const char* data = static_cast<const char*>(block);
        while (size > 0) {
            const ssize_t written = ::pwrite(file.get(), data, size, offset);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) failSystem("cannot write", name);
            data += written;
            size -= static_cast<std::size_t>(written);
            offset += written;
        }
    }
    // Any status other than ARCHIVE_OK ends the loop, and only ARCHIVE_EOF counts as the whole
    // entry read.
    if (status != ARCHIVE_EOF) throw UpdateError::archive(readerError(reader));
    // A sparse file may end in a hole that no block covers.
    if (::ftruncate(file.get(), archive_entry_size(entry)) != 0) failSystem("cannot write", name);
    // The mode keeps the read and execute bits, always grants the owner read and write, and drops
    // set-id, sticky, and group and other write: 04777 becomes 0755, and 0444 becomes 0644.
    const mode_t mode = (archive_entry_perm(entry) & 0755) | 0600;
    // fsync runs before returning, so a file is on disk by the time its entry counts as unpacked.
    if (::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0) failSystem("cannot write", name);
}

void unpackEntry(archive* reader, archive_entry* entry, int root) {
    const char* rawName = archive_entry_pathname(entry);
    if (rawName == nullptr) throw UpdateError::archive("an entry has no readable name");
    const std::string name = rawName;
    const std::vector<std::string> components = componentsOf(name);
    // A link's meaning depends on what else the tree holds (a chain of inner links can lead anywhere),
    // and the programs need none.
    if (archive_entry_hardlink(entry) != nullptr) throw UpdateError::refusedEntry(name, "hard link");
    if (archive_entry_filetype(entry) == AE_IFLNK) throw UpdateError::refusedEntry(name, "symbolic link");

    const auto type = archive_entry_filetype(entry);
    // Names such as "." or "./" leave no components; they are accepted only as a folder entry that
    // names the root itself.
    if (components.empty()) {
        if (type == AE_IFDIR) return;  // the folder itself
        throw UpdateError::refusedEntry(name, "no name");
    }
    // The parent is reopened from the root for every entry, so no descriptor carries over from one
    // entry to the next.
    FileDescriptor parent = parentOf(root, components, name);
    const std::string& leaf = components.back();
    switch (type) {
    case AE_IFDIR:
        // The descriptor that comes back is closed at once; the call only makes sure the folder
        // exists and is not a link or a file.
        openFolder(parent.get(), leaf, name);
        return;
    case AE_IFREG:
        writeFile(reader, entry, parent.get(), leaf, name);
        return;
    default:
        throw UpdateError::refusedEntry(name, "not a file or folder");
    }
}

}  // namespace

void extractArchive(fernlatch::ByteView bytes, const std::filesystem::path& target) {
    ArchivePtr reader(archive_read_new(), archive_read_free);
    if (!reader) throw UpdateError::archive("cannot start the archive reader");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        throw UpdateError::archive(readerError(reader.get()));
    }

    // mkdir fails on EEXIST here, so the target must be new. The root is opened without following
    // a link, like every folder below it.
    if (::mkdir(target.c_str(), 0755) != 0) failSystem("cannot make folder", target.string());
    FileDescriptor root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) failSystem("cannot open folder", target.string());

    archive_entry* entry = nullptr;
    int status;
    // Headers that come with ARCHIVE_WARN are unpacked like any other; any other status ends the
    // loop, and only ARCHIVE_EOF means every entry was read.
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
        unpackEntry(reader.get(), entry, root.get());
    }
    if (status != ARCHIVE_EOF) throw UpdateError::archive(readerError(reader.get()));
    // syncfs flushes the whole filesystem that holds the root, including the folders the entries
    // created, which the per-file fsync calls do not cover.
    if (::syncfs(root.get()) != 0) failSystem("cannot flush", target.string());
}

}  // namespace ostrel::updates
