// The peer file as found on disk: every operation fails with PeerStoreError or reads a book, and a book
// that was read survives being written and read again unchanged.
#include <cstddef>
#include <cstdint>

#include "FernLatchCore/PeerRecord.h"
#include "FuzzSupport.h"

using namespace fernlatch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto folder = fuzzing::scratchFolder("peer-file");
    const PeerStore store(folder);
    fuzzing::writeFile(store.filePath(), ByteView(data, size));

    PeerBook book;
    if (!fuzzing::onlyFailingWith<PeerStoreError>([&] { book = store.loadBook(); })) return 0;
    fuzzing::onlyFailingWith<PeerStoreError>([&] { store.resolve("pixel"); });
    fuzzing::onlyFailingWith<PeerStoreError>([&] { store.mostRecent(); });

    store.writeBook(book);
    if (!(store.loadBook() == book)) __builtin_trap();
    return 0;
}
