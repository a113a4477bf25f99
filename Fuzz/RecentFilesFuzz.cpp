// The recent files list as found on disk. The input is recent-files.json, with each "%R" replaced by the
// path of a receive folder that holds a few files (so that entries can name files that exist). A load
// gives at most its limit of entries, each with a fresh UUID and naming something that exists, in file
// order, so a smaller limit gives a prefix of a larger one; a file that is no JSON array gives the receive
// folder's own list. What loads survives being saved and loaded again, ids aside.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FernLatchMenu/Models/RecentFilesStore.h"
#include "FuzzSupport.h"
#include "Platform/Log.h"
#include "Platform/Uuid.h"

using namespace fernlatch;
using fernlatch::menu::FileLog;
using fernlatch::menu::RecentFilesStore;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t limit = 50;

struct World {
    fs::path scratch = fuzzing::scratchFolder("recent-files");
    fs::path received = scratch / "received";
    fs::path file = scratch / "recent-files.json";
    fs::path again = scratch / "again.json";
    std::vector<FileLog> seeded;

    World() {
        fs::create_directories(received / "folder");
        for (const char* name : {"photo.jpg", "notes.txt", ".hidden", "clip.partial", "clip.partial.meta.json"}) {
            fuzzing::writeFile(received / name, asBytes(std::string_view(name)));
        }
        fs::create_symlink("photo.jpg", received / "link");
        seeded = RecentFilesStore::load(scratch / "missing.json", received, limit);
        if (seeded.size() != 2) __builtin_trap();  // the two visible regular files
    }
};

// The entries without their ids, which every load makes anew.
std::vector<FileLog> withoutIds(std::vector<FileLog> entries) {
    for (FileLog& entry : entries) entry.id.clear();
    return entries;
}

void checkLoaded(const std::vector<FileLog>& entries, std::size_t atMost) {
    if (entries.size() > atMost) __builtin_trap();
    std::set<std::string> ids;
    for (const FileLog& entry : entries) {
        std::error_code ignored;
        if (!platform::isUuidString(entry.id) || !ids.insert(entry.id).second || !fs::exists(entry.path, ignored))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const World world;
    static const bool quiet =
        (platform::setLogSink([](platform::LogLevel, std::string_view, std::string_view) {}), true);
    (void)quiet;

    std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; (at = text.find("%R", at)) != std::string::npos;) {
        text.replace(at, 2, world.received.string());
        at += world.received.string().size();
    }
    fuzzing::writeFile(world.file, asBytes(text));

    const std::vector<FileLog> entries = RecentFilesStore::load(world.file, world.received, limit);
    checkLoaded(entries, limit);
    std::string_view start(text);
    if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);  // a byte order mark, which JSON readers skip
    start.remove_prefix(std::min(start.find_first_not_of(" \t\r\n"), start.size()));
    if (!start.starts_with('[') && withoutIds(entries) != withoutIds(world.seeded)) __builtin_trap();
    const std::vector<FileLog> few = RecentFilesStore::load(world.file, world.received, 3);
    checkLoaded(few, 3);
    const std::vector<FileLog> expectedFew(entries.begin(),
                                           entries.begin() + std::min<std::ptrdiff_t>(3, entries.size()));
    if (withoutIds(few) != withoutIds(expectedFew)) __builtin_trap();

    fs::remove(world.again);
    RecentFilesStore::save(world.again, entries);
    if (withoutIds(RecentFilesStore::load(world.again, world.scratch / "missing", limit)) != withoutIds(entries))
        __builtin_trap();
    return 0;
}
