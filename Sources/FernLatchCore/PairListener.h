// The one-shot TCP listener of a pairing attempt: it reads one pair frame from each connection on the
// pairing port until one of them opens as the phone's introduction, and ends.
//
//     PairListener listener(runtime.context().get_executor(), secret, 47818, std::chrono::seconds(120));
//     PairListener::Result result = co_await listener.awaitIntroduction();
//     // elsewhere, e.g. when the pairing window closes:
//     listener.cancel();
//
//     // the port may still be held for a moment: try 40 times, 250 ms apart, and say when it is bound
//     PairListener patient(executor, secret, 47818, std::chrono::seconds(120),
//                          {40, std::chrono::milliseconds(250)}, [](std::uint16_t port) { advertise(port); });
//
// The listener binds 0.0.0.0:port with SO_REUSEADDR when the wait starts and keeps it until the wait
// ends. A connection whose frame does not arrive whole or does not open under the pairing key (a paired
// phone sending a file, any other host) is closed and the wait goes on; the connections are read side by
// side, at most maxConnectionsAtOnce, a further one closing the oldest, so silent ones cannot hold the
// phone's up. The listener never writes a byte, so every peer sees only the end of the stream. A port that cannot be
// bound is tried again as the caller's BindRetry says; once its attempts are spent the wait ends with
// `listenerStartFailed` and the last attempt's reason. Once bound, the listener tells `onListening` its port; the
// timeout counts from that moment.
//
// A listener serves one wait. The wait ends exactly once, with the introduction or with one
// PairListenerError; the listening socket and the connections are closed when it ends, also by a timeout
// or a cancellation in the middle of a read. A second awaitIntroduction() fails at once with
// `alreadyRunning` and leaves the first alone; one that follows a cancel() fails at once with `cancelled`.
//
// Thread safety: awaitIntroduction() may be awaited from any executor and cancel() called from any
// thread (see cancel()). All state lives on a strand of its own, made on the executor
// it is given; onListening is called there. Destroying the listener cancels a pending wait.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Bytes.h"
#include "Platform/Error.h"

namespace fernlatch {

enum class PairListenerErrorCase {
    listenerStartFailed,  // the port could not be bound, or the listening socket failed
    // A connection's own failures; they close that connection and never end the wait.
    connectionFailed,  // the accepted connection was unusable
    readFailed,        // the frame did not arrive whole, or its length prefix was refused
    decryptFailed,     // the body did not open under the pairing key
    alreadyRunning,
    timedOut,
    cancelled,
};

class PairListenerError : public CaseError<PairListenerErrorCase> {
public:
    using CaseError::CaseError;

    static PairListenerError listenerStartFailed(std::string_view text);
    static PairListenerError connectionFailed(std::string_view text);
    static PairListenerError readFailed(std::string_view text);
    static PairListenerError decryptFailed(std::string_view text);
    static PairListenerError alreadyRunning();
    static PairListenerError timedOut();
    static PairListenerError cancelled();
};

// How often a listener tries to bind its port, and the pause between two tries.
struct PairListenerBindRetry {
    int attempts = 1;
    std::chrono::duration<double> pause{0};
};

class PairListener {
public:
    using Error = PairListenerError;

    struct Result {
        Bytes phoneIntroductionPlaintext;  // exactly as decrypted
        std::string remoteEndpoint;        // "a.b.c.d:port"

        bool operator==(const Result&) const = default;
    };

    using BindRetry = PairListenerBindRetry;

    using OnListening = std::function<void(std::uint16_t port)>;

    static constexpr std::size_t maxConnectionsAtOnce = 16;

    // Derives the introduction key from the raw secret; opens nothing yet. Port 0 is refused by the wait
    // ("invalid port 0"): the phone could not learn the port.
    PairListener(const asio::any_io_executor& executor, ByteView pairingSecret, std::uint16_t port,
                 std::chrono::duration<double> timeout, BindRetry bindRetry = {}, OnListening onListening = {});
    ~PairListener();

    PairListener(const PairListener&) = delete;
    PairListener& operator=(const PairListener&) = delete;

    // Listens, serves the first connection and returns its introduction. Throws PairListenerError.
    asio::awaitable<Result> awaitIntroduction();

    // Ends the pending wait with `cancelled` and returns once the listening socket is closed, so that the
    // next pairing can bind the port again at once. After the wait has ended it changes nothing;
    // before any wait it makes the next wait fail at once. From another handler of the runtime it returns
    // at once, and the socket is closed once that handler has returned.
    void cancel();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace fernlatch
