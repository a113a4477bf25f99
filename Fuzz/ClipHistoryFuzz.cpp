// The clip history's files as found on disk (a damaged disk, a crash mid-write, a hand edit). The input
// is clips.json up to its first NUL byte and clips.journal after it; without a NUL there is no journal, and
// an empty part before it means no snapshot. Whatever a history loads from them must survive being saved
// and loaded again unchanged: by the history's own save of what it read (its destruction writes what it
// owes), by a whole write into a snapshot of its own, and by appends into a journal of its own.
#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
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
    return history.clips.value();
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
    fs::remove_all(scratch / "appended");
    fs::create_directories(scratch / "found");
    fs::create_directories(scratch / "written");
    fs::create_directories(scratch / "appended");
    const fs::path found = scratch / "found" / "clips.json";

    const ByteView input(data, size);
    const auto nul = std::find(input.begin(), input.end(), 0);
    const ByteView snapshot(input.begin(), nul);
    if (!snapshot.empty()) fuzzing::writeFile(found, snapshot);
    if (nul != input.end()) fuzzing::writeFile(ClipHistory::journalPath(found), ByteView(nul + 1, input.end()));

    // Loading saves what it owes (a whole save after a faulty file), and the files then read as the list.
    std::vector<Clip> clips = loaded(found);
    for (const Clip& clip : clips) {
        if (!platform::isUuidString(clip.id)) __builtin_trap();
    }
    if (loaded(found) != clips) __builtin_trap();

    const fs::path written = scratch / "written" / "clips.json";
    if (!ClipHistory::write(clips, written) || loaded(written) != clips) __builtin_trap();

    // The journal holds the oldest first; a history shows the newest first.
    const fs::path appended = scratch / "appended" / "clips.json";
    std::reverse(clips.begin(), clips.end());
    if (!ClipHistory::append(clips, appended)) __builtin_trap();
    std::reverse(clips.begin(), clips.end());
    if (loaded(appended) != clips) __builtin_trap();
    return 0;
}
