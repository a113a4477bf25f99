// The far end of a loopback TCP connection, scripted step by step from the test thread with plain
// blocking POSIX calls, so a test controls exactly which bytes arrive, in how many writes, and when the
// stream ends or is reset. Every wait is bounded; a step that does not finish in time throws.
//
//     ScriptedPeer peer;                                    // listening on 127.0.0.1, a free port
//     auto socket = co_await connectTcp("127.0.0.1", peer.port(), 5s);
//     peer.accept();
//     peer.send(fromHex("00000003"));
//     peer.close();
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>

#include "Platform/Bytes.h"
#include "Support/Throws.h"
#include "Support/Waiting.h"

namespace fernlatch::testing {

class ScriptedPeer {
public:
    ScriptedPeer();
    ~ScriptedPeer();

    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::uint16_t port() const noexcept { return port_; }

    // Takes the next connection from the listening socket.
    void accept();

    void send(ByteView bytes);

    // Exactly count bytes; throws if the stream ends first.
    Bytes receive(std::size_t count);

    // True when the stream ends (orderly or by reset); false when bytes arrive or waitLimit passes first.
    bool seesEndOfStream();

    // Orderly close (FIN).
    void close();

    // Abortive close: the other side's pending and later reads fail with "Connection reset by peer".
    void reset();

private:
    int listener_ = -1;
    int connection_ = -1;
    std::uint16_t port_ = 0;
};

// The result of a future, or a thrown std::runtime_error when it is not ready within waitLimit (a hung
// operation then fails its test instead of stalling the whole run).
template <class T>
T getWithin(std::future<T> future) {
    if (future.wait_for(waitLimit) != std::future_status::ready) {
        throw std::runtime_error("operation did not finish in time");
    }
    return future.get();
}

// Waits for a future that must fail with Error, and checks the error's case and exact text.
template <class Error, class T>
void expectFailure(std::future<T> future, typename Error::Case expectedCase, const std::string& expectedText) {
    expectError<Error>([&] { getWithin(std::move(future)); }, expectedCase, expectedText);
}

}  // namespace fernlatch::testing
