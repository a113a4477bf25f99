// The bounded pipeline a file's bytes cross on either side of a transfer.
//
// Each side moves a file through kChunksInFlight frame buffers with two threads: the connection (the
// socket's coroutine) and one step on the workers (platform::WorkerStage). Every frame of file bytes
// passes three stages, and the names below are the same on both sides:
//
//   1. Placing. The frame takes its place in its direction's stream, the nonce it is sealed under
//      (FileFrameSlot), as the order of the frames on the wire is fixed: on the sending side as the
//      connection hands the file's chunks to the reader in order, each with its place (the reader is
//      handed exactly the chunks the offer holds, so every place taken goes on the wire), and on the
//      receiving side as the connection receives the frames in order. StreamPlaces hands the places out;
//      while a file streams it is the only user of its direction's message counter, so nonces follow the
//      frames on the wire one for one and none is used twice.
//   2. Sealing or opening, under that place, by one of the side's two threads: the placing stage (the
//      sender's reader, the receiver's connection) does most frames at once, the delivering stage the
//      last frame of every run of deliveringShareOneIn() just before it delivers it. A place may be
//      sealed or opened on any thread in any order.
//   3. Delivering, in the order of the places: the sender's connection sends the frames, the
//      receiver's writer writes them. The writer only ever writes a frame opened under its place, so
//      only authenticated bytes reach the disk.
//
// On the receiving side the connection alone also opens and handles messages, under the same counter,
// and a message is handled only once every byte before it has been written. Whether a frame that has just
// arrived holds file bytes is told by its first byte before anything opens it
// (TransportFramer::nextHoldsFileBytes); the byte is unauthenticated, so it decides only which stage
// opens the frame: a frame it misjudges fails to open wherever it goes. The receiver lets a frame into
// the pipeline only while it holds an offer, and any frame kept out is opened by the connection.
//
//     StreamPlaces places(channel.framer(), PipelineDirection::sending);
//     const FramePlace place = places.take();                  // as the chunk is handed to the reader
//     if (place.stage == PipelineStage::placing) place.slot.sealInPlace(frame);   // by the reader
//     // else the connection seals it with place.slot before it sends it
#pragma once

#include <cstddef>

#include "FernLatchCore/TransportFrame.h"

namespace fernlatch {

// Frames of file bytes one side holds at once while a file streams: read and sealed ahead of the socket
// when sending, received and opened ahead of the file's writer when receiving. Memory stays flat whatever
// the size of the file.
inline constexpr std::size_t kChunksInFlight = 4;

enum class PipelineDirection { sending, receiving };

// The stage that seals or opens a frame: the placing stage (step 2 above), or the one that delivers it.
enum class PipelineStage { placing, delivering };

// The sender's connection seals one chunk in this many and the reader the rest. Sealing a chunk costs about
// as much as reading or sending it, and sending costs the connection's thread more than reading costs the
// reader's (on loopback the send also does the receiving side's TCP work), so this share keeps either
// from waiting for the other (measured with TransferBench: a third of the sealing on the connection moved
// files faster than none or half).
inline constexpr std::size_t kConnectionSealsOneIn = 3;

// The receiver's writer opens one frame of file bytes in this many and the connection the rest. Opening a
// frame costs about as much as receiving or writing it, and writing costs the writer's thread more than
// receiving costs the connection's, so this share keeps either from waiting for the other (measured with
// TransferBench: a quarter of the opening on the writer moved files faster than none or half).
inline constexpr std::size_t kWriterOpensOneIn = 4;

// The delivering stage's share of a direction's cipher work: one frame of file bytes in this many.
constexpr std::size_t deliveringShareOneIn(PipelineDirection direction) {
    return direction == PipelineDirection::sending ? kConnectionSealsOneIn : kWriterOpensOneIn;
}

static_assert(kConnectionSealsOneIn >= 2 && kWriterOpensOneIn >= 2, "the placing stage keeps most of the work");

// A frame of file bytes' place in its stream, and the stage that seals or opens it there.
struct FramePlace {
    FileFrameSlot slot;
    PipelineStage stage;
};

// The places of one direction's frames of file bytes, in stream order, each with the stage that seals or
// opens it. One per file streamed, used by the placing stage alone; the framer must outlive it.
class StreamPlaces {
public:
    StreamPlaces(TransportFramer& framer, PipelineDirection direction) : framer_(framer), direction_(direction) {}

    // The next frame's place; the direction's counter moves on at once.
    FramePlace take();

private:
    TransportFramer& framer_;
    PipelineDirection direction_;
    std::size_t taken_ = 0;
};

}  // namespace fernlatch
