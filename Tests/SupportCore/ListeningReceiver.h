// A receive service that takes files from one phone into a folder, on a port of the system's choosing,
// running on the engine's runtime from its construction until `stop` or the end of the process: the
// engine copies that the receiver's tests start in processes of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>

#include "FernLatchCore/ActiveTransfers.h"
#include "FernLatchCore/Receiver.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"

namespace fernlatch::testing {

class ListeningReceiver {
public:
    // Returns once the service listens.
    ListeningReceiver(const platform::X25519PrivateKey& desktopKey, Bytes phonePubkey, std::filesystem::path folder);

    std::uint16_t port() const { return port_; }
    // Waits until the service ends.
    void wait() { running_.wait(); }
    void stop() {
        receiver_.stop();
        wait();
    }

private:
    ActiveTransfers transfers_;
    Receiver receiver_;
    std::future<void> running_;
    std::uint16_t port_ = 0;
};

}  // namespace fernlatch::testing
