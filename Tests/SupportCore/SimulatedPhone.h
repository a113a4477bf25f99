// The phone's side of a transfer connection, for tests and benchmarks: it listens on 127.0.0.1, answers
// the desktop's Noise XX handshake as responder with a static key of its own, and then plays one chosen
// behaviour per connection — Resume (at the offset of its partial copy or a chosen one), Decline, Unpair,
// a Resume for another transfer, a wrong frame — and answers one-off messages.
//
//     SimulatedPhone phone;                                      // listening on a free loopback port
//     phone.script({SimulatedPhone::Behaviour::droppingAfter(5'000'000)});
//     auto sent = runtime.spawn(sendOneFile(path, phone.peerRecord(), desktopKey, journal, prologue));
//     ...
//     phone.waitForFinishedConnections(1);
//     EXPECT_EQ(phone.fileBytes(offer.transfer_id), expectedBytes);
//
// A phone made with Start::later holds its port bound but not listening, so connects to it
// are refused until start() (a phone that a push wake brings back). A phone that holds a transfer stops
// reading mid-file, so that the sender is caught in the middle of it, until release(). The phones that stop
// answering (a frozen app, Wi-Fi gone without a reset) wait likewise until release(): one that takes the
// connection and never speaks, one that never answers the offer, one that ends its side before it reads
// Done and then reads nothing more.
//
// The phone runs on a single-threaded event loop of its own; every accessor may be called from any
// thread. What it records, it records before a connection counts as finished, so after
// waitForFinishedConnections(n) the first n connections are fully visible.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchCore/PeerRecord.h"
#include "FernLatchCore/TransportFrame.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"
#include "Support/Waiting.h"

namespace fernlatch::testing {

class SimulatedPhone {
public:
    // The phone's answer to a FileOffer.
    enum class OfferAnswer {
        resume,               // Resume for the offered transfer
        silent,               // no answer, and nothing more read, until release()
        resumeOtherTransfer,  // Resume naming otherTransferId
        decline,
        unpair,
        done,       // Done instead of Resume
        fileBytes,  // a binary frame instead of Resume
    };

    // What the phone does with a connection whose first frame is a message other than FileOffer.
    enum class MessageReply {
        silent,       // reads it and waits for the desktop to close
        close,        // reads it and closes at once
        reset,        // reads it and resets the connection
        unpair,       // reads it and answers Unpair
        done,         // reads it and answers Done (a reply the desktop ignores)
        unpairFirst,  // sends Unpair right after the handshake, then reads
    };

    // What the phone does once the file's bytes are in.
    enum class Ending {
        land,            // reads Done, keeps the file, closes
        closeUnread,     // closes once it holds the whole file, before it reads Done: nothing lands
        resetAfterDone,  // reads Done, then resets the connection without landing the file
        holdAfterDone,   // reads Done, then neither closes nor resets, until release()
        // ends its side with its Resume (one segment), then reads nothing more until release()
        halfCloseBeforeDone,
    };

    struct Behaviour {
        OfferAnswer answer = OfferAnswer::resume;
        // The offset of a Resume; empty: the length of the partial copy the phone holds for the transfer.
        std::optional<std::int64_t> offset;
        // Keeps exactly this many bytes of the transfer in all, then resets the connection.
        std::optional<std::int64_t> dropAfterBytes;
        // Stops reading once it holds at least this many bytes of the transfer, until release().
        std::optional<std::int64_t> holdAfterBytes;
        MessageReply messageReply = MessageReply::silent;
        Ending ending = Ending::land;
        // Reads the file no faster than this many bytes a second (an app that writes slowly): it pauses after
        // each frame for as long as the frame takes at that pace.
        std::optional<std::int64_t> bytesPerSecond;
        // With Ending::land, how long the phone takes to land the file after Done before it closes.
        std::chrono::milliseconds landing{0};
        // Takes the connection and never speaks, not even in the handshake, until release().
        bool mute = false;

        static Behaviour answering(OfferAnswer answer);
        static Behaviour resumingAt(std::int64_t offset);
        static Behaviour droppingAfter(std::int64_t bytes);
        static Behaviour holdingAfter(std::int64_t bytes);
        static Behaviour replying(MessageReply reply);
        static Behaviour endingWith(Ending ending);
        static Behaviour muted();
        static Behaviour readingAt(std::int64_t bytesPerSecond);
        static Behaviour landingFor(std::chrono::milliseconds landing);
    };

    enum class Start { now, later };
    enum class FileBytes { keep, discard };

    static constexpr const char* otherTransferId = "00000000-0000-4000-8000-000000000000";

    // With FileBytes::discard the phone only counts file bytes (large benchmarks).
    explicit SimulatedPhone(Start start = Start::now, FileBytes fileBytes = FileBytes::keep);
    ~SimulatedPhone();
    SimulatedPhone(const SimulatedPhone&) = delete;
    SimulatedPhone& operator=(const SimulatedPhone&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    const platform::X25519PublicKey& publicKey() const noexcept;
    // The phone's static key, for a PhoneSender that plays the same phone towards the desktop.
    const platform::X25519PrivateKey& staticKey() const noexcept;
    std::string publicKeyBase64() const;

    // A paired record for this phone: its key, 127.0.0.1 and its port.
    PeerRecord peerRecord(std::string fcmToken = "") const;
    // The same record as the user paired it: named `hostname`, paired at `pairedAt`.
    PeerRecord pairedAs(const std::string& hostname, std::int64_t pairedAt = 0) const;

    // Starts accepting connections (for a phone made with Start::later).
    void start();

    // Serves one connection at a time: the next is taken only once the phone is done with the one before,
    // and meanwhile waits, connected, for its handshake (a phone that serves one transfer at a time).
    // Before start().
    void serveOneAtATime();

    // Gives each connection a receive buffer of `bytes` (the kernel keeps about half for data) instead of one
    // that grows with the transfer, so that a sender gets at most that far ahead of what the phone has read:
    // a file held by Behaviour::holdingAfter stays in the middle of its bytes however the machine sizes its
    // buffers. Before start().
    void limitReceiveBuffer(int bytes);

    // Takes at most `connections` at once past their handshake, and closes each further one as soon as its
    // handshake ends (as a phone's receive service does with a computer's ninth). Before start().
    void admitAtOnce(std::size_t connections);

    // Lets connections held by Behaviour::holdingAfter read on, now and from then on.
    void release();

    // The behaviour of every connection that the script does not cover.
    void setBehaviour(Behaviour behaviour);
    // Behaviours for the next connections, one each, in the order their first frames arrive.
    void script(std::vector<Behaviour> behaviours);
    // The behaviour of the connection that offers the file named `name`, once, in place of the next one
    // in order: files sent side by side reach the phone in any order. Scripted again for the same name, the
    // behaviour of the file's connection after that one.
    void scriptFile(const std::string& name, Behaviour behaviour);

    // Connections accepted, and those the phone has finished with (for any reason).
    std::size_t acceptedConnections() const;
    std::size_t finishedConnections() const;
    // False when they do not all finish within the period.
    bool waitForFinishedConnections(std::size_t count, std::chrono::milliseconds within = waitLimit) const;
    // False when the phone has not finished with every connection it accepted within waitLimit. A send
    // ends once the desktop has written its last bytes, while the phone may still be reading them: what
    // the phone holds is checked after this.
    bool waitUntilIdle() const;
    // False when `reached` (which may call this phone's accessors) does not hold within waitLimit; it is
    // looked at whenever the phone notes something.
    bool waitUntil(const std::function<bool()>& reached) const;

    std::vector<transport::FileOffer> offers() const;
    // The phone's partial (or complete) copy of a transfer.
    Bytes fileBytes(const std::string& transferId) const;
    // File bytes received over all connections, kept or not.
    std::int64_t fileByteCount() const;
    // Transfers for which Done arrived and that the phone landed, in order.
    std::vector<std::string> doneTransfers() const;
    // Transfers for which Done arrived, landed yet or not, in order.
    std::vector<std::string> doneArrived() const;
    // Messages other than FileOffer that opened a connection.
    std::vector<TransportMessage> messages() const;
    // The desktop's static keys seen in finished handshakes.
    std::vector<platform::X25519PublicKey> desktopKeys() const;
    // Why connections ended early (handshake or wire failures, as their texts).
    std::vector<std::string> errors() const;
    // Connections closed for being beyond admitAtOnce.
    std::size_t turnedAway() const;

    // The phone's internals, shared with its connection coroutines; opaque to callers.
    struct State;

private:
    std::unique_ptr<State> state_;
    std::uint16_t port_ = 0;
};

}  // namespace fernlatch::testing
