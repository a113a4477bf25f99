// The share outbox as the application finds it: folders, files, links and FIFOs that another process left
// in the container, built from the input. The input is
//   a peers.json kind byte (0 a file of the next length byte's bytes, 1 a link to a good list elsewhere,
//   2 a FIFO, 3 a folder, 4 none), then batches, each
//     a name byte (one of `batchNames`), a kind byte (0-2 a folder, 3 a link to a good batch elsewhere,
//     4 a file, 5 a FIFO) and for a folder:
//     a manifest kind byte (0-1 a manifest made of the next bytes, 2 a file of the next length byte's
//     bytes, 3 a link to a good manifest elsewhere, 4 a FIFO, 5 a folder, 6 none) and its bytes,
//     a count byte and that many entries, each a name byte (one of `names`) and a kind byte (0 a file,
//     1 a link to a file elsewhere, 2 a link to a file of the batch, 3 a FIFO, 4 a folder with a file in
//     it, 5 a hard link to a file elsewhere),
//     then the share helper's staging, as an open batch holds it: a staging manifest kind byte (0-1 a
//     staging manifest made of the next bytes, 2 a file of the next length byte's bytes, 3 a link to a good
//     manifest elsewhere, 4 none) and a count byte of names (each a name byte) being copied in its incoming
//     folder.
// Nothing may block on a FIFO. The ready batches are exactly the real folders under plain, unhidden names
// with a regular manifest or staging manifest; a manifest reads only from a regular file and as its text
// decodes, and a batch without any manifest reads as open from its staging manifest alone; the files staged
// are exactly the manifest's plain names of regular files directly inside the batch that are not the batch's
// own entries, in its order, with the sources it names by absolute paths. Of an open batch, what the helper handed over
// is each planned name in order that is a regular file, what it passed over is one that is not, or not a name a copy
// takes, while a later name within the look-ahead is there or being copied, and the first name that is neither is one
// still coming. peers.json reads only from a regular file, and a list read survives being written and read again.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FernLatchCore/ShareOutbox.h"
#include "FuzzSupport.h"
#include "Platform/Folder.h"

using namespace fernlatch;
namespace fs = std::filesystem;
using Manifest = ShareOutbox::Manifest;

namespace {

const char* const batchNames[] = {"batch-1", "batch-2", ".staging", "..x", "-", "batch two", "\xff\xfe"};
const char* const names[] = {"a.txt", "b.txt", "link",          "fifo",           "sub",           "..",           ".",
                             "",      "x\\y",  "sub/inner.txt", "../outside.txt", "/etc/hostname", "manifest.json"};
const char* const sourcePaths[] = {"/home/ada/a.txt", "relative.txt", "", "/tmp", "//net/share"};

template <std::size_t count>
std::string pick(const char* const (&table)[count], fuzzing::Input& input) {
    return table[input.byte() % count];
}

void makeFifo(const fs::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) __builtin_trap();
}

// Something other than a regular file where a reader expects one: by `kind`, 0 a link to `linkTarget`,
// 1 a FIFO, 2 a folder, else nothing.
void makeNoFile(const fs::path& path, int kind, const fs::path& linkTarget) {
    switch (kind) {
    case 0:
        fs::create_symlink(linkTarget, path);
        break;
    case 1:
        makeFifo(path);
        break;
    case 2:
        fs::create_directory(path);
        break;
    default:
        break;
    }
}

Manifest manifestOf(fuzzing::Input& input) {
    Manifest manifest{"id", 1700000000000, {}, std::nullopt};
    const std::uint8_t shape = input.byte();
    for (int count = (shape & 15) % 6; count > 0; --count) manifest.files.push_back(pick(names, input));
    if (shape & 0x10) manifest.targetPubkeys = std::vector<std::string>{"key"};
    if (shape & 0x20) {
        manifest.sources.emplace();
        for (std::size_t index = 0; index < manifest.files.size(); ++index)
            manifest.sources->push_back(pick(sourcePaths, input));
    }
    return manifest;
}

// A folder of good things outside the outbox, for links to lead to.
struct Elsewhere {
    fs::path folder;
    fs::path file;
    fs::path manifest;
    fs::path peers;
    fs::path batch;

    explicit Elsewhere(const fs::path& scratch)
        : folder(scratch / "elsewhere"), file(folder / "outside.txt"), manifest(folder / "manifest.json"),
          peers(folder / "peers.json"), batch(folder / "batch") {
        fs::create_directories(batch);
        fuzzing::writeFile(file, asBytes(std::string_view("outside")));
        const std::string text = ShareOutbox::encodeManifest({"id", 1, {"outside.txt"}, std::nullopt});
        fuzzing::writeFile(manifest, asBytes(text));
        fuzzing::writeFile(batch / ShareOutbox::manifestName, asBytes(text));
        fuzzing::writeFile(batch / "outside.txt", asBytes(std::string_view("outside")));
        fuzzing::writeFile(peers, asBytes(std::string_view(R"([{"hostname":"Pixel","pubkey":"a2V5"}])")));
    }
};

// What one real batch folder holds, by the input.
struct Batch {
    fs::path folder;
    bool manifestEntry = false;  // something under the manifest's name
    bool regularManifest = false;
    std::string manifestText;
    Manifest manifest;  // what the staging is asked about: the manifest made, or an empty one
    std::set<std::string> regularFiles;
    bool regularStaging = false;
    std::string stagingText;
};

// The share helper's staging manifest and the copies it has under way, by the input.
void makeStaging(Batch& batch, fuzzing::Input& input, const Elsewhere& elsewhere) {
    const fs::path stagingPath = batch.folder / ShareOutbox::stagingManifestName;
    switch (input.byte() % 5) {
    case 0:
    case 1: {
        Manifest planned = manifestOf(input);
        planned.sizes = std::vector<std::int64_t>(planned.files.size(), 7);
        batch.stagingText = ShareOutbox::encodeManifest(planned);
        batch.regularStaging = true;
        break;
    }
    case 2:
        batch.stagingText = input.text(input.byte());
        batch.regularStaging = true;
        break;
    case 3:
        fs::create_symlink(elsewhere.manifest, stagingPath);
        break;
    default:
        break;
    }
    if (batch.regularStaging) fuzzing::writeFile(stagingPath, asBytes(batch.stagingText));
    const fs::path incoming = batch.folder / ShareOutbox::incomingFolderName;
    for (int count = input.byte() % 4; count > 0; --count) {
        const std::string name = pick(names, input);
        if (!ShareOutbox::isPlainName(name) || fs::exists(fs::symlink_status(incoming / name))) continue;
        fs::create_directories(incoming);
        fuzzing::writeFile(incoming / name, asBytes(name));
    }
}

Batch makeBatch(const fs::path& folder, fuzzing::Input& input, const Elsewhere& elsewhere) {
    Batch batch{folder, false, false, {}, Manifest{}, {}, false, {}};
    fs::create_directory(folder);
    const fs::path manifestPath = folder / ShareOutbox::manifestName;
    const std::uint8_t manifestKind = input.byte() % 7;
    switch (manifestKind) {
    case 0:
    case 1:
        batch.regularManifest = true;
        batch.manifest = manifestOf(input);
        batch.manifestText = ShareOutbox::encodeManifest(batch.manifest);
        break;
    case 2:
        batch.regularManifest = true;
        batch.manifestText = input.text(input.byte());
        if (auto decoded = ShareOutbox::decodeManifest(batch.manifestText)) batch.manifest = *decoded;
        break;
    default:
        makeNoFile(manifestPath, manifestKind - 3, elsewhere.manifest);
    }
    batch.manifestEntry = manifestKind != 6;
    if (batch.regularManifest) {
        fuzzing::writeFile(manifestPath, asBytes(batch.manifestText));
        batch.regularFiles.insert(std::string(ShareOutbox::manifestName));  // a manifest may name itself
    }
    for (int count = input.byte() % 6; count > 0; --count) {
        const std::string name = pick(names, input);
        const std::uint8_t kind = input.byte() % 6;
        const fs::path path = folder / name;
        // The manifest is the manifest kind's to make, and an entry does not replace it.
        if (!ShareOutbox::isPlainName(name) || name == ShareOutbox::manifestName ||
            fs::exists(fs::symlink_status(path)))
            continue;
        switch (kind) {
        case 0:
            fuzzing::writeFile(path, asBytes(name));
            batch.regularFiles.insert(name);
            break;
        case 1:
            fs::create_symlink(elsewhere.file, path);
            break;
        case 2:
            fs::create_symlink("a.txt", path);
            break;
        case 3:
            makeFifo(path);
            break;
        case 4:
            fs::create_directory(path);
            fuzzing::writeFile(path / "inner.txt", asBytes(std::string_view("inner")));
            break;
        default:
            fs::create_hard_link(elsewhere.file, path);
            batch.regularFiles.insert(name);
            break;
        }
    }
    makeStaging(batch, input, elsewhere);
    return batch;
}

// lstat's type of `path`, or 0 when there is nothing.
mode_t typeOf(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

bool copyable(const std::string& name) {
    return ShareOutbox::isPlainName(name) && !ShareOutbox::isBatchOwnName(name);
}

// What a helper's open batch says of its files, against what lies in its folder.
void checkOpenBatch(const Batch& batch, const platform::Folder& held, const Manifest& planned) {
    const std::vector<std::string>& files = planned.files;
    const std::vector<bool> settled = ShareOutbox::handedOver(held, files, 0);
    if (settled.size() > files.size()) __builtin_trap();
    for (std::size_t i = 0; i < settled.size(); ++i) {
        const bool regular = copyable(files[i]) && typeOf(batch.folder / files[i]) == S_IFREG;
        if (settled[i] != regular) __builtin_trap();
    }
    if (settled.size() < files.size()) {
        // The first file still coming: a name a copy takes, not there, with no later name there yet.
        const std::size_t coming = settled.size();
        if (!copyable(files[coming]) || typeOf(batch.folder / files[coming]) != 0) __builtin_trap();
        for (std::size_t j = coming + 1; j < files.size() && j <= coming + ShareOutbox::lookAhead; ++j) {
            if (copyable(files[j]) && (typeOf(batch.folder / files[j]) != 0 ||
                                       typeOf(batch.folder / ShareOutbox::incomingFolderName / files[j]) != 0)) {
                __builtin_trap();
            }
        }
    }
    for (const ShareOutbox::StagedFile& file : ShareOutbox::stagedFiles(held, planned, true)) {
        const mode_t type = typeOf(file.copy);
        if (file.copy.parent_path() != batch.folder || !copyable(file.copy.filename().string()) ||
            (type != S_IFREG && type != 0)) {
            __builtin_trap();
        }
    }
}

void checkBatch(const Batch& batch) {
    const auto held = platform::Folder::open(batch.folder);
    if (!held) __builtin_trap();
    const std::optional<Manifest> read = ShareOutbox::readManifest(*held);
    if (read != (batch.regularManifest ? ShareOutbox::decodeManifest(batch.manifestText) : std::nullopt))
        __builtin_trap();
    std::optional<ShareOutbox::BatchManifest> expectedRead;
    if (batch.manifestEntry) {
        if (read) expectedRead = ShareOutbox::BatchManifest{*read, false};
    } else if (batch.regularStaging) {
        if (auto planned = ShareOutbox::decodeManifest(batch.stagingText)) {
            expectedRead = ShareOutbox::BatchManifest{*planned, true};
        }
    }
    const std::optional<ShareOutbox::BatchManifest> found = ShareOutbox::readBatch(*held);
    if (found != expectedRead) __builtin_trap();
    if (found && found->open) checkOpenBatch(batch, *held, found->manifest);

    std::vector<ShareOutbox::StagedFile> expected;
    for (std::size_t index = 0; index < batch.manifest.files.size(); ++index) {
        const std::string& name = batch.manifest.files[index];
        if (!batch.regularFiles.contains(name) || ShareOutbox::isBatchOwnName(name)) continue;
        std::optional<fs::path> source;
        if (batch.manifest.sources) {
            const std::string& path = (*batch.manifest.sources)[index];
            if (path.starts_with('/') && path.find('\0') == std::string::npos) source = path;
        }
        expected.push_back({batch.folder / name, source});
    }
    const std::vector<ShareOutbox::StagedFile> staged = ShareOutbox::stagedFiles(*held, batch.manifest);
    if (staged != expected) __builtin_trap();
    for (const ShareOutbox::StagedFile& file : staged) {
        struct stat status {};
        if (file.copy.parent_path() != batch.folder || ::lstat(file.copy.c_str(), &status) != 0 ||
            !S_ISREG(status.st_mode)) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path scratch = fuzzing::scratchFolder("outbox");
    static const Elsewhere elsewhere(scratch);
    static const fs::path container = scratch / "container";
    static const bool located = ::setenv("FERNLATCH_APP_GROUP_DIR", container.c_str(), 1) == 0;
    if (!located) __builtin_trap();
    fs::remove_all(container);
    const fs::path outbox = ShareOutbox::outboxRoot(container);
    fs::create_directories(outbox);

    fuzzing::Input input(ByteView(data, size));
    const fs::path peersFile = container / "peers.json";
    const std::uint8_t peersKind = input.byte() % 5;
    if (peersKind == 0) {
        fuzzing::writeFile(peersFile, asBytes(input.text(input.byte())));
    } else {
        makeNoFile(peersFile, peersKind - 1, elsewhere.peers);
    }

    std::vector<Batch> batches;
    std::set<fs::path> ready;
    while (!input.empty()) {
        const std::string name = pick(batchNames, input);
        const std::uint8_t kind = input.byte() % 6;
        const fs::path path = outbox / name;
        if (fs::exists(fs::symlink_status(path))) continue;
        switch (kind) {
        case 3:
            fs::create_directory_symlink(elsewhere.batch, path);
            break;
        case 4:
            fuzzing::writeFile(path, asBytes(name));
            break;
        case 5:
            makeFifo(path);
            break;
        default:
            batches.push_back(makeBatch(path, input, elsewhere));
            const Batch& made = batches.back();
            if ((made.regularManifest || made.regularStaging) && name.front() != '.') ready.insert(path);
        }
    }

    const std::vector<fs::path> found = ShareOutbox::readyBatches(outbox);
    if (std::set<fs::path>(found.begin(), found.end()) != ready || found.size() != ready.size()) __builtin_trap();
    for (const Batch& batch : batches) checkBatch(batch);

    const std::vector<ShareOutbox::SharePeer> peers = ShareOutbox::readPeers();
    if (peersKind != 0 && !peers.empty()) __builtin_trap();
    if (!peers.empty()) {
        ShareOutbox::writePeers(peers);
        if (ShareOutbox::readPeers() != peers) __builtin_trap();
    }
    return 0;
}
