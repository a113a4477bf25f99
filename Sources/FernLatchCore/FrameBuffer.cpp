/*
 * Recycles frame buffers through one process-wide stack under a mutex. Construction takes the most
 * recently kept buffer when there is one, and destruction pushes its own back within the limits
 * checked below.
 */
#include "FernLatchCore/FrameBuffer.h"

#include <mutex>
#include <utility>
#include <vector>

#include "FernLatchCore/SendTransfer.h"
#include "FernLatchCore/TransferPipeline.h"
#include "FernLatchCore/TransportFrame.h"

namespace fernlatch {

namespace {

struct Kept {
    std::mutex mutex;
    std::vector<Bytes> buffers;  // guarded by mutex
};

Kept& kept() {
    static Kept* const buffers = new Kept;  // never destroyed: transfers may end while statics are torn down
    return *buffers;
}

}  // namespace

FrameBuffer::FrameBuffer() {
    Kept& store = kept();
    const std::lock_guard lock(store.mutex);
    if (store.buffers.empty()) return;
    bytes_ = std::move(store.buffers.back());
    store.buffers.pop_back();
}

FrameBuffer::~FrameBuffer() {
    // An empty buffer holds nothing worth keeping, and one grown past a sealed chunk would keep
    // extra memory allocated between transfers.
    if (bytes_.capacity() == 0 || bytes_.capacity() > kSendChunkBytes + TransportFramer::sealedOverhead) return;
    Kept& store = kept();
    const std::lock_guard lock(store.mutex);
    if (store.buffers.size() < kChunksInFlight) store.buffers.push_back(std::move(bytes_));
}

}  // namespace fernlatch
