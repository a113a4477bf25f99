// The desktop's own file sender against its own receive service over loopback: a large file, cut off
// near the middle and sent again, arrives whole while only the remainder travels the second time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "FernLatchCore/Receiver.h"
#include "FernLatchCore/SendTransfer.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Crypto/Digest.h"
#include "Support/ScriptedPeer.h"
#include "Support/TempHome.h"
#include "Support/Waiting.h"

namespace fernlatch {
namespace {

using platform::X25519PrivateKey;

// 1 GiB, so cutting it at half leaves hundreds of MiB to travel on resume.
constexpr std::int64_t fileSize = std::int64_t{1} << 30;

// Hashes the file in 1 MiB reads. The gcount test keeps the final short read, which sets failbit
// yet still delivered bytes.
platform::Sha256Digest sha256OfFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    platform::Sha256 digest;
    Bytes buffer(std::size_t{1} << 20);
    while (in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size())) ||
           in.gcount() > 0) {
        // first(gcount) limits the digest to the bytes actually read, not the whole buffer.
        digest.update(ByteView(buffer).first(static_cast<std::size_t>(in.gcount())));
    }
    return digest.finalize();
}

// A sparse file of `fileSize` bytes with a distinct 4 KiB stamp every 64 MiB, so that misplaced or
// repeated ranges change its digest.
void makeSparseFile(const std::filesystem::path& path) {
    // O_TRUNC resets any earlier file at this path before it is sized.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing, so everything outside the stamps reads as zeros.
    ASSERT_EQ(::ftruncate(fd, fileSize), 0);
    Bytes stamp(4096);
    // This gives 16 stamps for 1 GiB, at 0, 64 MiB, 128 MiB and so on, each written 1234 bytes
    // past that offset.
    for (std::int64_t at = 0; at < fileSize; at += std::int64_t{64} << 20) {
        // Byte i of the stamp is (at >> 20) + 13*i truncated to 8 bits. At 64 MiB it starts 64,
        // 77, 90, which makes every stamp differ from the others.
        for (std::size_t i = 0; i < stamp.size(); ++i) stamp[i] = static_cast<std::uint8_t>((at >> 20) + i * 13);
        ASSERT_EQ(::pwrite(fd, stamp.data(), stamp.size(), at + 1234), static_cast<ssize_t>(stamp.size()));
    }
    ::close(fd);
}

// Cancels the send once the phone holds `cutOff` bytes.
class CuttingProgress : public SendProgress {
public:
    explicit CuttingProgress(std::int64_t cutOff) : cutOff_(cutOff) {}
    // The second parameter is ignored. Only the running byte count decides when to cut.
    void onProgress(std::int64_t bytesSent, std::int64_t) override {
        // Fires on the first report at or past the cut and on every one after it. The send then
        // ends with SendError cancelled.
        if (bytesSent >= cutOff_) cancel->cancel();
    }
    // This token goes to sendOneFile along with the progress object, so the callback can cancel
    // its own send.
    const std::shared_ptr<SendCancel> cancel = std::make_shared<SendCancel>();

private:
    const std::int64_t cutOff_;
};

TEST(EndToEndTransfer, LargeFileCutOffNearTheMiddleResumesWithOnlyTheRemainder) {
    testing::TempHome home;
    const auto source = home.root() / "big.iso";
    makeSparseFile(source);
    const auto senderKey = X25519PrivateKey::generate();
    const auto receiverKey = X25519PrivateKey::generate();
    const Bytes prologue(kFernLatchPrologue.begin(), kFernLatchPrologue.end());

    // Receiver listens on port 0 and learns its real port through onListening.
    ActiveTransfers transfers;
    Receiver receiver(
        {.staticKey = receiverKey,
         .expectedPeerPubkeys = {Bytes(senderKey.publicKey().raw().begin(), senderKey.publicKey().raw().end())},
         .downloadsDir = home.root() / "Downloads",
         .prologue = prologue,
         .transfers = transfers},
        0);
    // The promises carry callback results from the runtime's threads to the test thread.
    std::promise<std::uint16_t> listening;
    std::promise<ReceivedFile> landed;
    ReceiverCallbacks callbacks;
    callbacks.onListening = [&](std::uint16_t port) { listening.set_value(port); };
    callbacks.onTransfer = [&](const ReceivedFile& file) { landed.set_value(file); };
    auto& runtime = platform::CoreRuntime::shared();
    auto running = runtime.spawn(receiver.run(callbacks));
    // getWithin bounds the wait, so a receiver that never listens fails the test instead of
    // hanging it.
    const auto port = testing::getWithin(listening.get_future());

    PeerRecord peer;
    peer.peer_pubkey = platform::base64Encode(receiverKey.publicKey().raw());
    peer.peer_ip = "127.0.0.1";
    peer.peer_port = port;
    peer.peer_hostname = "desk";
    // Both sends get the same journal file.
    const InFlightJournal journal(home.root() / "inflight.json");

    // A gigabyte through the encrypted stream takes minutes in a sanitizer build, longer than other waits.
    constexpr auto gigabyteLimit = 5 * testing::waitLimit;
    // Cuts at 512 MiB.
    auto progress = std::make_shared<CuttingProgress>(fileSize / 2);
    // Only the first send gets a cancel token and a progress object.
    auto first = runtime.spawn(sendOneFile(source, peer, senderKey, journal, prologue, {}, progress->cancel, progress));
    ASSERT_EQ(first.wait_for(gigabyteLimit), std::future_status::ready);
    // The cancelled send must surface as SendError::cancelled with its exact text.
    testing::expectError<SendError>([&] { first.get(); }, SendErrorCase::cancelled, SendError::cancelled().what());

    // Same source, peer, key and journal as the first send, but with nothing to cut it.
    auto second = runtime.spawn(sendOneFile(source, peer, senderKey, journal, prologue));
    ASSERT_EQ(second.wait_for(gigabyteLimit), std::future_status::ready);
    const SentFile sent = second.get();
    const ReceivedFile file = testing::getWithin(landed.get_future());

    // The resume point may fall short of the cut by up to 64 MiB: at least 512 - 64 = 448 MiB, and
    // below 1 GiB so some data does travel.
    EXPECT_GE(sent.resumedFromOffset, fileSize / 2 - (std::int64_t{64} << 20));
    EXPECT_LT(sent.resumedFromOffset, fileSize);
    // Sender and receiver must agree on where the second session started.
    EXPECT_EQ(file.resumedFromOffset, sent.resumedFromOffset);
    // Only the remainder counts this session, e.g. a resume at 448 MiB means 576 MiB received.
    EXPECT_EQ(file.bytesReceivedThisSession, fileSize - sent.resumedFromOffset);
    EXPECT_EQ(file.bytesWritten, fileSize);
    // The stamps make any misplaced or repeated range change the digest, so equal digests mean the
    // halves joined correctly.
    EXPECT_EQ(sha256OfFile(file.savedAt), sha256OfFile(source));

    // After stop, run must end by throwing ReceiverError.
    receiver.stop();
    EXPECT_THROW(testing::getWithin(std::move(running)), ReceiverError);
}

}  // namespace
}  // namespace fernlatch
