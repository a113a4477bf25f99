// The clip history's files as found on disk (a damaged disk, a crash mid-write, a hand edit). The input
// is clips.json up to its first NUL byte and clips.journal after it; without a NUL there is no journal, and
// an empty part before it means no snapshot. Whatever a history loads from them must survive being saved
// and loaded again unchanged: by the history's own save of what it read (its destruction writes what it
// owes), and by a whole write of the older clips into a snapshot of its own with the newer ones appended
// to its journal.
//
// Each history costs a thread of its own, most of an input's time, so an input loads as few as show
// that: the files are read again only when the first history changed them (reading files as they were
// is the same read), and the writers are checked only on a list that has clips.
#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "FernLatchMenu/Models/ClipHistory.h"
#include "FuzzSupport.h"
#include "Platform/Log.h"
#include "Platform/Uuid.h"

using namespace fernlatch;
using fernlatch::menu::Clip;
using fernlatch::menu::ClipHistory;
namespace fs = std::filesystem;

namespace {

std::vector<Clip> loaded(const fs::path& file) {
    const ClipHistory history(file);
    while (!history.isLoaded()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return history.clips().value();
}

// Every file in `folder` by name, with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(file), {});
    }
    return files;
}

// Writes `older` (newest first) as the snapshot `file`, then appends `newer` (newest first) to its journal.
bool writeInto(const std::vector<Clip>& older, std::vector<Clip> newer, const fs::path& file) {
    std::reverse(newer.begin(), newer.end());  // the journal holds the oldest first
    return ClipHistory::write(older, file) && ClipHistory::append(newer, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "ClipHistoryFuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static const fs::path scratch = fuzzing::scratchFolder("clips");
    static const bool quiet =
        (platform::setLogSink([](platform::LogLevel, std::string_view, std::string_view) {}), true);
    (void)quiet;

    fs::remove_all(scratch / "found");
    fs::remove_all(scratch / "written");
    fs::create_directories(scratch / "found");
    fs::create_directories(scratch / "written");
    const fs::path found = scratch / "found" / "clips.json";

    const ByteView input(data, size);
    const auto nul = std::find(input.begin(), input.end(), 0);
    const ByteView snapshot(input.begin(), nul);
    if (!snapshot.empty()) fuzzing::writeFile(found, snapshot);
    if (nul != input.end()) fuzzing::writeFile(ClipHistory::journalPath(found), ByteView(nul + 1, input.end()));

    // Loading saves what it owes (a whole save after a faulty file), and the files then read as the list.
    const auto asFound = filesIn(scratch / "found");
    const std::vector<Clip> clips = loaded(found);
    std::unordered_set<std::string> ids;
    for (const Clip& clip : clips) {
        if (!platform::isUuidString(clip.id)) __builtin_trap();
        ids.insert(clip.id);
    }
    if (filesIn(scratch / "found") != asFound && loaded(found) != clips) __builtin_trap();
    if (clips.empty()) return 0;

    // The history is the journal's clips, newest first, then the snapshot's, so the newer half appended to
    // the journal of the older half reads as the list. A journal clip whose id the snapshot holds is left
    // out, so a list that holds an id twice goes whole through each writer in turn.
    const fs::path written = scratch / "written" / "clips.json";
    const auto newer = static_cast<std::ptrdiff_t>(clips.size() / 2);
    const std::vector<Clip> newerHalf(clips.begin(), clips.begin() + newer);
    const std::vector<Clip> olderHalf(clips.begin() + newer, clips.end());
    if (ids.size() == clips.size()) {
        if (!writeInto(olderHalf, newerHalf, written) || loaded(written) != clips) __builtin_trap();
    } else {
        if (!writeInto(clips, {}, written) || loaded(written) != clips) __builtin_trap();
        if (!writeInto({}, clips, written) || loaded(written) != clips) __builtin_trap();
    }
    return 0;
}
