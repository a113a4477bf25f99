// The simulated phone as the connecting side: it opens a loopback connection to the desktop's receive
// service, runs the Noise XX handshake as initiator and then sends what the test says, step by step or
// as a whole file exchange.
//
//     PhoneSender phone(phoneKey, desktopKey.publicKey(), receiverPort);
//     PhoneSender::FileExchange sent = phone.sendFile({"photo.jpg", bytes});
//     EXPECT_EQ(sent.resume->accepted_offset, 0);
//
//     PhoneSender raw(phoneKey, desktopKey.publicKey(), receiverPort, "127.0.0.1", "127.0.0.2");  // from .2
//     raw.connect();
//     raw.sendRawBytes(fromHex("01000000"));                  // a 16 MiB frame header and nothing more
//     EXPECT_FALSE(raw.receive().has_value());                // the desktop closed the connection
//
// Every call blocks the test thread until its step is done; the socket lives on a strand of the shared
// CoreRuntime. Every step gives up after the tests' wait limit and throws, so a desktop that stays
// silent fails the test instead of hanging it. One thread drives a PhoneSender at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "FernLatchCore/TransportFrame.h"
#include "Platform/Bytes.h"
#include "Platform/Crypto/X25519.h"

namespace fernlatch::testing {

class PhoneSender {
public:
    // What to send as one file exchange: FileOffer, then (after the desktop's Resume) the content from
    // the accepted offset in chunks of `chunkBytes`, then Done.
    struct FileToSend {
        FileToSend(std::string fileName, Bytes fileContent)
            : name(std::move(fileName)), content(std::move(fileContent)) {}

        std::string name;
        Bytes content;
        std::string mime = "image/jpeg";
        std::string transferId = "11111111-2222-4333-8444-555555555555";
        // Announced in the offer; the content's length when empty.
        std::optional<std::int64_t> advertisedSize;
        std::size_t chunkBytes = 64 * 1024;
        // Close the connection, without Done, once this many bytes of content were sent in this exchange.
        std::optional<std::size_t> dropAfterBytes;
        // Send Done once this many bytes of content were sent in this exchange (a short Done).
        std::optional<std::size_t> doneAfterBytes;
        // Send nothing more once this many bytes of content were sent in this exchange, and wait until the
        // desktop ends the connection.
        std::optional<std::size_t> stallAfterBytes;
    };

    struct FileExchange {
        std::optional<transport::Resume> resume;  // the desktop accepted the offer
        bool declined = false;                    // the desktop answered Decline
        bool unpaired = false;                    // the desktop answered Unpair
        std::size_t bytesSent = 0;                // content bytes sent on this connection
        // After Done (or the drop): true when the desktop then ended the connection.
        bool endedByDesktop = false;
        // That end was a reset, not the orderly end that tells a phone its file was taken.
        bool resetByDesktop = false;
    };

    // `desktopKey`: the static key the phone paired with; the handshake fails on any other.
    PhoneSender(platform::X25519PrivateKey phoneKey, const platform::X25519PublicKey& desktopKey, std::uint16_t port,
                std::string host = "127.0.0.1", std::string sourceAddress = "127.0.0.1");
    ~PhoneSender();
    PhoneSender(const PhoneSender&) = delete;
    PhoneSender& operator=(const PhoneSender&) = delete;

    // Leaves Nagle's algorithm on for the connection, as some phones do: each small message then waits
    // until the desktop has acknowledged the last one. Before connect().
    void leaveNagleOn();

    // The TCP connection alone, from `sourceAddress`.
    void connect();
    // connect() when not yet connected, then the three handshake messages and the desktop's key check.
    void handshake();

    void send(const TransportMessage& message);
    void sendChunk(ByteView bytes);
    // Which byte of a sealed frame someone on the path alters: the last of its tag, or its first, which
    // turns what the frame seems to hold before it is opened.
    enum class Forged { tag, firstByte };
    // A frame of file bytes sealed in turn and then altered.
    void sendForgedChunk(ByteView bytes, Forged where = Forged::tag);
    // One wire frame with any body, sealed or not.
    void sendRawFrame(ByteView body);
    // Bytes exactly as given, no frame header added.
    void sendRawBytes(ByteView bytes);

    // The next sealed frame, or nothing when the desktop ended the connection first.
    std::optional<DecodedFrame> receive();
    // The first handshake reply, or nothing when the desktop ended the connection first.
    std::optional<Bytes> receiveRawFrame();

    void close();

    // handshake() unless done already, offer, Resume or Decline or Unpair, content, Done (or drop), then
    // waits for the desktop to end the connection.
    FileExchange sendFile(const FileToSend& file);

    // handshake() unless done already, the message, then nothing but the desktop's answer: its first frame if any
    // (Unpair, Decline) or nothing when it simply ended the connection.
    std::optional<DecodedFrame> sendMessage(const TransportMessage& message);

    // The connection and its ciphers, shared with the coroutines that drive them on the strand.
    struct State;

private:
    std::shared_ptr<State> state_;
};

// The raw 32-byte public half of a static key, as the desktop's lists of phone keys hold it.
Bytes rawPublicKey(const platform::X25519PrivateKey& key);

}  // namespace fernlatch::testing
