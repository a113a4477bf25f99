#include "SupportCore/ListeningReceiver.h"

#include <memory>
#include <utility>

#include "FernLatchCore/NoiseXX.h"
#include "Platform/CoreRuntime.h"

namespace fernlatch::testing {

ListeningReceiver::ListeningReceiver(const platform::X25519PrivateKey& desktopKey, Bytes phonePubkey,
                                     std::filesystem::path folder)
    : receiver_({.staticKey = desktopKey,
                 .expectedPeerPubkeys = {std::move(phonePubkey)},
                 .downloadsDir = std::move(folder),
                 .prologue = Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()),
                 .transfers = transfers_},
                0) {
    // Held by the service alone: one that ends before it listens breaks the promise, which ends the wait.
    auto listening = std::make_shared<std::promise<std::uint16_t>>();
    std::future<std::uint16_t> port = listening->get_future();
    ReceiverCallbacks callbacks;
    callbacks.onListening = [listening = std::move(listening)](std::uint16_t chosen) { listening->set_value(chosen); };
    running_ = platform::CoreRuntime::shared().spawn(receiver_.run(std::move(callbacks)));
    port_ = port.get();
}

}  // namespace fernlatch::testing
