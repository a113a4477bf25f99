// The inbound exchange after authentication, as a paired phone drives it: a real handshake, then the
// frames the input scripts, against a receive folder of its own. The exchange must end with an
// outcome or one of its own errors, and nothing may appear outside the receive folder but the peer file
// that TokenUpdate rewrites.
//
// The input is a list of steps, each a kind byte, a two-byte big-endian length and that many bytes:
//   kind % 4 == 0: a sealed JSON message (the bytes are its text);
//   kind % 4 == 1: a sealed frame of file bytes;
//   kind % 4 == 2: a sealed frame whose plaintext is the bytes as they stand, type byte included;
//   kind % 4 == 3: the bytes on the wire as they stand, outside any frame.
// An offer is approved when its name has an even number of bytes and declined otherwise.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <variant>
#include <vector>

#include "FernLatchCore/InboundConnection.h"
#include "FuzzSupport.h"
#include "Platform/Base64.h"
#include "Platform/Log.h"

using namespace fernlatch;
using asio::ip::tcp;
using platform::X25519PrivateKey;
namespace fs = std::filesystem;

namespace {

struct Step {
    std::uint8_t kind;
    Bytes bytes;
};

std::vector<Step> script(ByteView input) {
    std::vector<Step> steps;
    while (input.size() >= 3) {
        const std::size_t length = std::min<std::size_t>(input[1] << 8 | input[2], input.size() - 3);
        steps.push_back(
            {static_cast<std::uint8_t>(input[0] % 4), Bytes(input.begin() + 3, input.begin() + 3 + length)});
        input = input.subspan(3 + length);
    }
    return steps;
}

X25519PrivateKey fixedKey(std::uint8_t fill) {
    return X25519PrivateKey::fromRaw(Bytes(32, fill));
}

const Bytes prologue(kFernLatchPrologue.begin(), kFernLatchPrologue.end());

// Everything that lives as long as the process: the loop, the folders and the keys.
struct World {
    asio::io_context io;
    fs::path root = fuzzing::scratchFolder("inbound");
    fs::path received = root / "received";
    fs::path home = root / "home";
    X25519PrivateKey desktopKey = fixedKey(0x51);
    X25519PrivateKey phoneKey = fixedKey(0x52);
    X25519PrivateKey phoneEphemeralKey = fixedKey(0x53);
    PeerRecord phone{
        platform::base64Encode(phoneKey.publicKey().raw()), "127.0.0.1", 47820, "", "Pixel", "", 1, "", "", ""};
    ActiveTransfers transfers;
};

asio::awaitable<void> phoneSide(World& world, tcp::socket socket, std::vector<Step> steps) {
    WireConnection wire(std::move(socket));
    NoiseHandshake handshake(NoiseRole::initiator, world.phoneKey, prologue,
                             [&world] { return world.phoneEphemeralKey; });
    const Bytes first = handshake.writeMessage({});
    co_await wire.sendLengthPrefixed(first);
    handshake.readMessage(co_await wire.receiveLengthPrefixed());
    const Bytes third = handshake.writeMessage({});
    co_await wire.sendLengthPrefixed(third);
    NoiseTransport transport = std::move(handshake).finalize();
    try {
        for (Step& step : steps) {
            if (step.kind == 3) {
                co_await asio::async_write(wire.socket(), asio::buffer(step.bytes), asio::use_awaitable);
                continue;
            }
            if (step.kind < 2) step.bytes.insert(step.bytes.begin(), step.kind == 0 ? 1 : 2);
            const Bytes sealed = transport.encrypt(std::move(step.bytes), {});
            co_await wire.sendLengthPrefixed(sealed);
        }
    } catch (const std::exception&) {
        // The desktop ended the exchange before the script did.
    }
    std::error_code ignored;
    wire.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> desktopSide(World& world, tcp::socket socket) {
    InboundSettings settings{
        .staticKey = world.desktopKey,
        .expectedPeerPubkeys = {Bytes(world.phoneKey.publicKey().raw().begin(),
                                      world.phoneKey.publicKey().raw().end())},
        .approveOffer = [](OfferApprovalRequest offer,
                           std::function<void(bool)> answer) { answer(offer.name.size() % 2 == 0); },
        .downloadsDir = world.received,
        .prologue = prologue,
        .peers = PeerStore(world.home),
        .transfers = world.transfers};
    ProcessOutcome outcome;
    try {
        outcome = co_await processConnection(std::make_shared<WireConnection>(std::move(socket)), std::move(settings));
    } catch (const ReceiveError&) {
        co_return;
    } catch (const WireConnectionError&) {
        co_return;
    } catch (const TransportFramerError&) {
        co_return;
    }
    if (const auto* file = std::get_if<FileOutcome>(&outcome);
        file && file->file.savedAt.parent_path() != world.received) {
        __builtin_trap();
    }
}

// Nothing outside the receive folder but the peer file, and nothing in it but plain files.
void checkFolders(const World& world) {
    for (const auto& entry : fs::recursive_directory_iterator(world.root)) {
        const fs::path& path = entry.path();
        if (path == world.received || path == world.home || path == PeerStore(world.home).filePath()) continue;
        if (path.parent_path() != world.received || !entry.is_regular_file() || entry.is_symlink()) __builtin_trap();
    }
}

}  // namespace

// Each run is a whole exchange over thousands of edges, and the default (entropic) schedule's bookkeeping
// after each run then costs as much as the run. The classic schedule keeps the target at the others'
// pace; a flag given on the command line still wins, coming later.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static char classicSchedule[] = "-entropic=0";
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, classicSchedule);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    static const bool quiet =
        (platform::setLogSink([](platform::LogLevel, std::string_view, std::string_view) {}), true);
    (void)quiet;
    fs::create_directories(world.received);
    // The peer file as it was before any TokenUpdate, written again only when one changed it.
    static fs::file_time_type peerFileWritten;
    if (!fs::exists(PeerStore(world.home).filePath()) ||
        fs::last_write_time(PeerStore(world.home).filePath()) != peerFileWritten) {
        PeerStore(world.home).writeBook({{world.phone}});
        peerFileWritten = fs::last_write_time(PeerStore(world.home).filePath());
    }

    // A connected pair of stream sockets stands in for an accepted TCP connection: the exchange only
    // reads and writes, and a pair costs the kernel far less than a loopback connection per run.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) __builtin_trap();
    tcp::socket desktop(world.io, tcp::v4(), ends[0]);
    tcp::socket phone(world.io, tcp::v4(), ends[1]);

    bool phoneFailed = false;
    asio::co_spawn(world.io, desktopSide(world, std::move(desktop)), [](std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
    });
    asio::co_spawn(world.io, phoneSide(world, std::move(phone), script(ByteView(data, size))),
                   [&phoneFailed](std::exception_ptr error) { phoneFailed = error != nullptr; });
    world.io.restart();
    world.io.run();
    if (phoneFailed) __builtin_trap();  // the handshake of a paired phone must always pass

    checkFolders(world);
    fs::remove_all(world.received);
    return 0;
}
