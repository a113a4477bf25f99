// Receiving exactly one file from one known phone, without the receive service: listen, take the first
// connection, check that it is that phone, land its file, stop.
//
//     ReceivedFile file = co_await receiveOneTransfer(KeyVault().loadOrCreate(), phoneKey, folder, 47819,
//                                                     toBytes(kFernLatchPrologue), std::chrono::seconds(30));
//
// The listener (SO_REUSEADDR, no keep-alive) is closed as soon as the first connection arrives; later
// connections are never served. The phone may send TokenUpdate messages (ignored) before its FileOffer;
// the offer is accepted without asking anyone, answered with Resume at the offset of this transfer's
// partial file, and the file lands as FileLanding.h describes. There is no idle limit on reads.
//
// Fails with ReceiveError: `listenerStartFailed` when the listener cannot be made or fails, `timedOut`
// when no connection arrived within `acceptTimeout` (zero or less waits without limit),
// `noiseHandshakeFailed`, `unauthorizedPeer`, `protocolViolation` for any message but a file's, and
// `fileWriteFailed` from the landing; with the platform's error when the folder cannot be created; with
// the unchanged wire or frame error of a failed read or send. An accepted transfer that fails leaves its
// partial file and sidecar for a resume.
//
// The coroutine must run on a strand (CoreRuntime::spawn gives one).
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "FernLatchCore/ReceiveResults.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"

namespace fernlatch {

// `onListening` is told the port once the listener accepts (the system's choice when `port` is 0).
asio::awaitable<ReceivedFile> receiveOneTransfer(platform::X25519PrivateKey staticKey, Bytes expectedPeerPubkey,
                                                 std::filesystem::path downloadsDir, std::uint16_t port, Bytes prologue,
                                                 std::chrono::duration<double> acceptTimeout,
                                                 std::function<void(std::uint16_t)> onListening = {});

}  // namespace fernlatch
