// The receiving side of the benchmarks that run a receiver in a process of its own: the receive service
// for the given senders, landing into a folder, telling what happens as lines on a descriptor the parent reads.
//
//     ReportingReceiver side(key, {senderPublic}, folder, answers);
//     auto running = platform::CoreRuntime::shared().spawn(side.receiver.run(side.callbacks));
//
// Lines: the port it listens on, then "landed <bytes> <path>" per file and "error <what>" per failure.
#pragma once

#include <cstdio>
#include <exception>
#include <filesystem>
#include <vector>

#include "FernLatchCore/ActiveTransfers.h"
#include "FernLatchCore/NoiseXX.h"
#include "FernLatchCore/Receiver.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"

namespace fernlatch::bench {

struct ReportingReceiver {
    ReportingReceiver(const platform::X25519PrivateKey& key, std::vector<Bytes> senderPublics,
                      const std::filesystem::path& folder, int lines)
        : receiver({.staticKey = key,
                    .expectedPeerPubkeys = std::move(senderPublics),
                    .downloadsDir = folder,
                    .prologue = Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()),
                    .transfers = transfers},
                   0) {
        callbacks.onListening = [lines](std::uint16_t port) { dprintf(lines, "%u\n", port); };
        callbacks.onTransfer = [lines](const ReceivedFile& file) {
            dprintf(lines, "landed %lld %s\n", static_cast<long long>(file.bytesWritten), file.savedAt.c_str());
        };
        callbacks.onError = [lines](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                dprintf(lines, "error %s\n", e.what());
            }
        };
    }

    ActiveTransfers transfers;
    Receiver receiver;
    ReceiverCallbacks callbacks;
};

}  // namespace fernlatch::bench
