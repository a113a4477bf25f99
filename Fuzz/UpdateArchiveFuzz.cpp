// The extraction rules of update archives, driven by archives written from the input's entries (libarchive
// itself is not instrumented, so its own parsing is not what is fuzzed here). The input is a flag byte
// (bit 0: gzip) and a list of entries, each
//   a kind byte (0-2 file, 3 folder, 4 symbolic link, 5 hard link, 6 FIFO, 7 character device),
//   a name byte (bit 7: a leading "/"; bits 0-2: how many components) and a byte per component picking
//   one of `components`, two bytes of permission bits, and for a file a length byte and that many bytes.
// The unpacked folder must be what the header's rules give for those entries, entry by entry: the files
// with their bytes and their modes, the folders, and the refusal (an UpdateError `archive`) of the first
// entry the rules refuse, with what came before it unpacked. Nothing may appear outside the folder, and
// nothing inside it but folders and regular files.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "OstrelUpdates/UpdateArchive.h"
#include "OstrelUpdates/UpdateError.h"

using namespace fernlatch;
namespace fs = std::filesystem;

namespace {

const char* const components[] = {"bin", "lib", "fernlatch", ".", "..", "", "a.b", "-"};

struct Entry {
    int kind;
    std::string name;
    mode_t permissions;
    std::string bytes;
};

std::vector<Entry> entriesOf(fuzzing::Input& input) {
    std::vector<Entry> entries;
    while (!input.empty()) {
        Entry entry;
        entry.kind = input.byte() % 8;
        const std::uint8_t name = input.byte();
        if (name & 0x80) entry.name = "/";
        for (int index = 0; index < (name & 7); ++index) {
            if (index > 0) entry.name += '/';
            entry.name += components[input.byte() % std::size(components)];
        }
        // A name that ends in "/" makes the reader take any entry for a folder; only folders end so.
        if (entry.name.empty() || (entry.name.back() == '/' && entry.kind != 3)) entry.name += "x";
        entry.permissions = static_cast<mode_t>((input.byte() << 8 | input.byte()) & 07777);
        if (entry.kind <= 2) entry.bytes = input.text(input.byte());
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The archive of `entries`; nullopt when libarchive will not write one of them as it is.
std::optional<std::string> archiveOf(const std::vector<Entry>& entries, bool gzip) {
    std::string output;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    if (gzip) archive_write_add_filter_gzip(writer);
    archive_write_set_bytes_in_last_block(writer, 1);
    const auto append = [](archive*, void* context, const void* buffer, std::size_t length) -> la_ssize_t {
        static_cast<std::string*>(context)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
    };
    bool written = archive_write_open(writer, &output, nullptr, append, nullptr) == ARCHIVE_OK;
    for (const Entry& entry : entries) {
        if (!written) break;
        archive_entry* header = archive_entry_new();
        archive_entry_set_pathname(header, entry.name.c_str());
        archive_entry_set_perm(header, entry.permissions);
        switch (entry.kind) {
        case 3:
            archive_entry_set_filetype(header, AE_IFDIR);
            break;
        case 4:
            archive_entry_set_filetype(header, AE_IFLNK);
            archive_entry_set_symlink(header, "/etc/passwd");
            break;
        case 5:
            archive_entry_set_filetype(header, AE_IFREG);
            archive_entry_set_hardlink(header, "bin");
            break;
        case 6:
            archive_entry_set_filetype(header, AE_IFIFO);
            break;
        case 7:
            archive_entry_set_filetype(header, AE_IFCHR);
            archive_entry_set_rdev(header, makedev(1, 3));
            break;
        default:
            archive_entry_set_filetype(header, AE_IFREG);
            archive_entry_set_size(header, static_cast<la_int64_t>(entry.bytes.size()));
        }
        written = archive_write_header(writer, header) == ARCHIVE_OK &&
                  archive_write_data(writer, entry.bytes.data(), entry.bytes.size()) ==
                      static_cast<la_ssize_t>(entry.bytes.size());
        archive_entry_free(header);
    }
    written = archive_write_close(writer) == ARCHIVE_OK && written;
    archive_write_free(writer);
    if (!written) return std::nullopt;
    return output;
}

// What the folder holds by the header's rules: relative path to the file's bytes and mode, or to nothing
// for a folder.
struct Node {
    bool folder;
    std::string bytes;
    mode_t mode;

    bool operator==(const Node&) const = default;
};
using Tree = std::map<fs::path, Node>;

// Applies `entry` to `tree`; false when the rules refuse it.
bool unpack(const Entry& entry, Tree& tree) {
    if (entry.name.front() == '/') return false;
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= entry.name.size();) {
        const std::size_t end = std::min(entry.name.find('/', start), entry.name.size());
        const std::string part = entry.name.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    if (entry.kind == 4 || entry.kind == 5) return false;  // links of either kind
    if (parts.empty()) return entry.kind == 3;             // the folder itself
    fs::path path;
    for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
        path /= parts[index];
        const auto [node, made] = tree.try_emplace(path, Node{true, {}, 0});
        if (!node->second.folder) return false;  // the way passes through a file
    }
    path /= parts.back();
    const auto found = tree.find(path);
    switch (entry.kind) {
    case 3:
        if (found != tree.end() && !found->second.folder) return false;
        tree.try_emplace(path, Node{true, {}, 0});
        return true;
    case 6:
    case 7:
        return false;  // neither a file nor a folder, refused once the folders on its way are made
    default:
        if (found != tree.end()) return false;  // a second entry of one name
        tree.emplace(path, Node{false, entry.bytes, (entry.permissions & 0755) | 0600});
        return true;
    }
}

Tree treeOnDisk(const fs::path& folder) {
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const fs::file_status status = item.symlink_status();
        const fs::path relative = item.path().lexically_relative(folder);
        if (fs::is_directory(status)) {
            tree.emplace(relative, Node{true, {}, 0});
        } else if (fs::is_regular_file(status)) {
            std::ifstream file(item.path(), std::ios::binary);
            tree.emplace(relative, Node{false, std::string(std::istreambuf_iterator<char>(file), {}),
                                        static_cast<mode_t>(status.permissions() & fs::perms::mask)});
        } else {
            __builtin_trap();  // a link, a FIFO, a device: never unpacked
        }
    }
    return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path scratch = fuzzing::scratchFolder("update-archive");
    fuzzing::Input input(ByteView(data, size));
    const bool gzip = input.byte() & 1;
    const std::vector<Entry> entries = entriesOf(input);
    const std::optional<std::string> archive = archiveOf(entries, gzip);
    if (!archive) return 0;

    Tree expected;
    bool refused = false;
    for (const Entry& entry : entries) {
        if (!unpack(entry, expected)) {
            refused = true;
            break;
        }
    }

    const fs::path target = scratch / "tree";
    fs::remove_all(target);
    bool failed = false;
    try {
        ostrel::updates::extractArchive(asBytes(*archive), target);
    } catch (const ostrel::updates::UpdateError& error) {
        if (error.errorCase() != ostrel::updates::UpdateErrorCase::archive) __builtin_trap();
        failed = true;
    }
    if (failed != refused || treeOnDisk(target) != expected) __builtin_trap();
    for (const auto& item : fs::directory_iterator(scratch)) {
        if (item.path() != target) __builtin_trap();
    }
    return 0;
}
