// The sender's journal as found on disk: reading it never fails (what does not decode counts as empty),
// and an entry made and completed over it leaves the entries that were read.
#include <cstddef>
#include <cstdint>

#include "FernLatchCore/InFlightJournal.h"
#include "FuzzSupport.h"
#include "Platform/Log.h"

using namespace fernlatch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto folder = fuzzing::scratchFolder("journal");
    static const bool quiet =
        (platform::setLogSink([](platform::LogLevel, std::string_view, std::string_view) {}), true);
    (void)quiet;
    const InFlightJournal journal(folder / InFlightJournal::defaultFileName);
    fuzzing::writeFile(journal.filePath(), ByteView(data, size));

    auto entries = journal.snapshotEntries();
    InFlightJournal writer = journal;
    const std::string id = writer.getOrCreate("photo.jpg", 7, "image/jpeg", "0011223344556677");
    if (writer.getOrCreate("photo.jpg", 7, "image/jpeg", "0011223344556677") != id) __builtin_trap();
    writer.complete("photo.jpg", 7, "image/jpeg", "0011223344556677");
    entries.erase("photo.jpg|7|image/jpeg|0011223344556677");
    if (journal.snapshotEntries() != entries) __builtin_trap();
    return 0;
}
